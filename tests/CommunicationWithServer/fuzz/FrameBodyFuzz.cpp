// libFuzzer target for the frame reader: any bytes as a frame body, and the
// same bytes behind our signature so that the later checks are reached.
//   CXX=clang++ cmake -S . -B build-fuzz -DQX_BUILD_FUZZ=ON
//   cmake --build build-fuzz --target fuzz_frame_body && build-fuzz/tests/CommunicationWithServer/fuzz_frame_body
#include "CommunicationWithServer/FrameCodec.h"

#include <google/protobuf/message.h>

#include "tests/support/FuzzDefaultCorpus.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qxFuzzDefaultCorpus(argc, argv, QX_FUZZ_FINDS, QX_FUZZ_SEEDS);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const FrameCodec::Signature signature = FrameCodec::makeSignature("fuzz0123456789abcdef0123456789ab");
    const char *bytes = reinterpret_cast<const char *>(data);
    FrameCodec::parseFrameBody(bytes, size, signature);

    std::string signed_(signature.data(), signature.size());
    signed_.append(bytes, size);
    const FrameCodec::ParseResult r = FrameCodec::parseFrameBody(signed_.data(), signed_.size(), signature);
    if (r.message && r.error != FrameCodec::ParseError::None)
        __builtin_trap();
    if (r.message) {
        // An accepted message must survive our own encoding and parse again.
        const std::string frame = FrameCodec::encodeFrame(signature, *r.message);
        if (!FrameCodec::parseFrameBody(frame.data() + 4, frame.size() - 4, signature).message)
            __builtin_trap();
    }
    return 0;
}
