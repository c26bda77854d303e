// A connection to LinuxCNC's linuxcncrsh text server over TCP: the hand-shake
// and one request with its reply at a time. Free of wx.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "machine/linuxcnc/LinuxCNCReplies.h"
#include "machine/linuxcnc/Sockets.h"

struct LinuxCNCSettings
{
    std::string host;
    int port = 0;
    // Sent in the clear, as the protocol wants; never written to any log.
    std::string connectPassword;
    std::string enablePassword;
    // Velocities as incremental jogs that end by themselves a short lead
    // ahead, so a program that dies leaves the machine moving no longer than
    // that lead; off: continuous jogs, which run until they are stopped.
    bool boundedJogs = true;
};

class LinuxCNCLink
{
public:
    LinuxCNCLink() = default;
    ~LinuxCNCLink();
    LinuxCNCLink(const LinuxCNCLink&) = delete;
    LinuxCNCLink& operator=(const LinuxCNCLink&) = delete;

    // Connects and shakes hands (hello, verbose on, echo off, enable); false
    // with a reason (never holding a password) when that failed.
    bool Open(const LinuxCNCSettings& settings, std::string& reason);
    void Close();
    bool IsOpen() const { return open.load(); }

    // "set COMMAND": true when LinuxCNC acknowledged it.
    bool Set(const std::string& command);
    // "get WHAT": the answer's values as numbers, or its last word in upper
    // case; false when there was no fitting answer.
    bool GetNumbers(const std::string& what, std::vector<double>& values);
    bool GetWord(const std::string& what, std::string& word);
    bool GetText(const std::string& what, std::string& text);
    // Sends a line that gets no answer before the server goes ("shutdown").
    bool SendOnly(const std::string& line);

    static constexpr int CONNECT_TIMEOUT_MS = 300;
    static constexpr int REPLY_TIMEOUT_MS = 1000;

private:
    using LineTest = std::function<bool(const std::string&)>;
    using AnswerReader = std::string (*)(const std::string& line, const std::string& keyword);
    // "get WHAT" read by one of the answer readers; false without an answer.
    bool GetAnswer(const std::string& what, AnswerReader read, std::string& value);
    bool Connect(const LinuxCNCSettings& settings, std::string& reason);
    bool Shake(const LinuxCNCSettings& settings, std::string& reason);
    // Sends a line and reads lines until one passes the test, skipping
    // others (echoes, messages); a failed transfer closes the link.
    bool Request(const std::string& line, const LineTest& answers, std::string& answer);
    bool SendLine(const std::string& line);
    bool ReadLine(std::string& line, int timeoutMs);
    void CloseLocked();

    // One request and its reply at a time, whichever thread asks.
    std::mutex lock;
    tcp::Handle socketFd = tcp::NONE;
    std::atomic<bool> open{false};
    ReplySplitter splitter;
    std::deque<std::string> lines;
};
