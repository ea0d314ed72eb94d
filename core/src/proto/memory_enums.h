// The four enums of `morvenal.memory`. No message uses them; only the label table knows them.
#pragma once

#include <cstdint>

namespace morvenal::proto::memory {

enum class Color : int32_t {
  Unknown = 0,
  Red = 1,
  Purple = 2,
  Green = 3,
  Blue = 4,
};

enum class Shape : int32_t {
  Unknown = 0,
  Oval = 1,
  Diamond = 2,
  Squiggle = 3,
  Triangle = 4,
};

enum class Number : int32_t {
  Unknown = 0,
  One = 1,
  Two = 2,
  Three = 3,
  Four = 4,
};

enum class Shading : int32_t {
  Unknown = 0,
  Solid = 1,
  Striped = 2,
  Outlined = 3,
  Dotted = 4,
};

}  // namespace morvenal::proto::memory
