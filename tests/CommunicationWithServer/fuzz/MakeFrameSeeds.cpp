// Writes the seed corpus of fuzz_frame_body: for every message type of the
// two schema files, one frame body as the fuzzer's second pass reads it (the
// part after the signature: name length, type name, the message with every
// required field set, check word 0). The files are committed; run this again
// when the schema changes:
//   fuzz_frame_seeds tests/CommunicationWithServer/fuzz/corpus
#include "protocolbuf/Agreement.pb.h"
#include "protocolbuf/class_service.pb.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

std::string be32(std::uint32_t v)
{
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// Sets every field (required ones recursively), so that the seed reaches
// every field's parser.
void fill(Message *m, int depth)
{
    const Descriptor *d = m->GetDescriptor();
    const auto *r = m->GetReflection();
    for (int i = 0; i < d->field_count(); ++i) {
        const FieldDescriptor *f = d->field(i);
        if (f->is_repeated() || (depth > 0 && !f->is_required()))
            continue;
        switch (f->cpp_type()) {
        case FieldDescriptor::CPPTYPE_INT32: r->SetInt32(m, f, 7); break;
        case FieldDescriptor::CPPTYPE_INT64: r->SetInt64(m, f, 100001); break;
        case FieldDescriptor::CPPTYPE_UINT32: r->SetUInt32(m, f, 7); break;
        case FieldDescriptor::CPPTYPE_UINT64: r->SetUInt64(m, f, 7); break;
        case FieldDescriptor::CPPTYPE_DOUBLE: r->SetDouble(m, f, 1.5); break;
        case FieldDescriptor::CPPTYPE_FLOAT: r->SetFloat(m, f, 1.5f); break;
        case FieldDescriptor::CPPTYPE_BOOL: r->SetBool(m, f, true); break;
        case FieldDescriptor::CPPTYPE_ENUM: r->SetEnum(m, f, f->enum_type()->value(0)); break;
        case FieldDescriptor::CPPTYPE_STRING: r->SetString(m, f, "s"); break;
        case FieldDescriptor::CPPTYPE_MESSAGE:
            if (depth < 4)
                fill(r->MutableMessage(m, f), depth + 1);
            break;
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_frame_seeds FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    int written = 0;
    for (const auto *file : {LoginRequestMsg::descriptor()->file(), protocol::MediaResponse::descriptor()->file()}) {
        for (int i = 0; i < file->message_type_count(); ++i) {
            const Descriptor *d = file->message_type(i);
            std::unique_ptr<Message> m(
                google::protobuf::MessageFactory::generated_factory()->GetPrototype(d)->New());
            fill(m.get(), 0);
            const std::string name = d->full_name();
            std::string body = be32(std::uint32_t(name.size() + 1)) + name + '\0' + m->SerializeAsString() + be32(0);
            std::ofstream out(folder + "/" + name, std::ios::binary);
            out << body;
            written += out.good() ? 1 : 0;
        }
    }
    std::printf("%d seeds written\n", written);
    return written > 0 ? 0 : 1;
}
