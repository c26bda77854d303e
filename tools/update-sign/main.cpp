// tracewise-sign: the publisher's tool for update signatures.
//   tracewise-sign keygen PRIVATE.pem PUBLIC.pem   makes a new key pair
//   tracewise-sign sign PRIVATE.pem FILE...         writes FILE.sig beside each file
//   tracewise-sign verify PUBLIC.pem FILE           checks FILE against FILE.sig
// The public key goes into Resources/update-key.pem of each release; the
// private key stays with the publisher.
#include <cstdio>
#include <cstring>
#include <string>

#include "update/signature/Signature.h"

int main(int argc, char** argv)
{
    std::string error;
    if (argc == 4 && std::strcmp(argv[1], "keygen") == 0) {
        if (MakeKeyPair(argv[2], argv[3], error))
            return 0;
    } else if (argc >= 4 && std::strcmp(argv[1], "sign") == 0) {
        for (int i = 3; i < argc; ++i) {
            if (!SignFile(argv[i], argv[2], std::string(argv[i]) + ".sig", error)) {
                std::fprintf(stderr, "tracewise-sign: %s\n", error.c_str());
                return 1;
            }
        }
        return 0;
    } else if (argc == 4 && std::strcmp(argv[1], "verify") == 0) {
        if (VerifyFileSignature(argv[3], std::string(argv[3]) + ".sig", argv[2], error)) {
            std::printf("%s: signature good\n", argv[3]);
            return 0;
        }
    } else {
        std::fprintf(stderr,
                     "usage: tracewise-sign keygen PRIVATE.pem PUBLIC.pem\n"
                     "       tracewise-sign sign PRIVATE.pem FILE...\n"
                     "       tracewise-sign verify PUBLIC.pem FILE\n");
        return 2;
    }
    std::fprintf(stderr, "tracewise-sign: %s\n", error.c_str());
    return 1;
}
