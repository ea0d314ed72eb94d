#include "describe/chunk_producer_proto.h"

namespace morvenal::describe {

// Defined here, where the nested record type is complete.
bool chunk_producer_proto::Producers::operator==(const Producers& other) const {
  return primary == other.primary && others == other.others;
}

}  // namespace morvenal::describe
