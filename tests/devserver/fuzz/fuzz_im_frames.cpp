// libFuzzer target for the IM wire: the bytes go through the frame reader
// in pieces whose sizes the first byte picks, and every body is decoded as a
// request (the server's side) and as a server message (the program's side).
//   fuzz_im_frames -max_total_time=60

#include "platform/nim/remote/ImWire.h"

#include "tests/support/FuzzDefaultCorpus.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qxFuzzDefaultCorpus(argc, argv, QX_FUZZ_FINDS, QX_FUZZ_SEEDS);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t piece = 1 + data[0] % 64;
    nim::wire::FrameReader reader;
    std::string body;
    for (std::size_t at = 1; at < size; at += piece) {
        const std::size_t n = at + piece > size ? size - at : piece;
        reader.feed(reinterpret_cast<const char *>(data + at), n);
        while (reader.next(&body)) {
            nim::wire::Request request;
            nim::wire::decodeRequest(body, &request);
            nim::wire::ServerMessage message;
            nim::wire::decodeServerMessage(body, &message);
        }
        if (reader.broken())
            break;
    }
    return 0;
}
