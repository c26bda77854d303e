// The layout of the Mach3 plug-in's shared block (56 bytes, little-endian).
#pragma once

#include <cstddef>

constexpr const char* MACH_BLOCK_NAME = "KerflineRemoteMappedMemory";
constexpr size_t MACH_BLOCK_SIZE = 56;
constexpr size_t MACH_BLOCK_X = 0;
constexpr size_t MACH_BLOCK_Y = 8;
constexpr size_t MACH_BLOCK_Z = 16;
constexpr size_t MACH_BLOCK_READY = 49;
constexpr size_t MACH_BLOCK_BUSY = 50;
constexpr size_t MACH_BLOCK_PIPE_ENABLE = 51;
