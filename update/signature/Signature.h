// Detached Ed25519 signatures of downloaded installers: the publisher signs
// each installer with its private key, and the program checks the signature
// with the public key installed beside it.
#pragma once

#include <string>

// True when signatureFile holds a valid signature of file by the key in
// publicKeyFile (PEM). Otherwise false, with the reason.
bool VerifyFileSignature(const std::string& file, const std::string& signatureFile, const std::string& publicKeyFile,
                         std::string& error);

// Signs file with the PEM private key into signatureFile (64 raw bytes).
bool SignFile(const std::string& file, const std::string& privateKeyFile, const std::string& signatureFile,
              std::string& error);

// Makes a new key pair, written as PEM files (the private one readable by its owner only).
bool MakeKeyPair(const std::string& privateKeyFile, const std::string& publicKeyFile, std::string& error);
