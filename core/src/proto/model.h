// The sparsity model enum of the wire schema (`morvenal.api.v1.Model`).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace morvenal::proto {

enum class Model : int32_t {
  Unknown = 0,
  Model64k8bit = 1,
  Model1m10bit = 2,
  Model16m12bit = 3,
  Model256m14bit = 4,
  Model4g16bit = 5,
};

// The model for n in 1..5, otherwise nothing: the validation step for model numbers from outside.
inline std::optional<Model> model_from_i32_valid(int64_t n) {
  if (n < 1 || n > 5) return std::nullopt;
  return static_cast<Model>(n);
}

// "Model64k8bit" ... "Model4g16bit", "Unknown" for 0; nothing for numbers outside the enum.
inline std::optional<std::string_view> model_debug_name(int32_t n) {
  switch (n) {
    case 0: return "Unknown";
    case 1: return "Model64k8bit";
    case 2: return "Model1m10bit";
    case 3: return "Model16m12bit";
    case 4: return "Model256m14bit";
    case 5: return "Model4g16bit";
    default: return std::nullopt;
  }
}

// Schema value names ("MODEL_64K_8BIT"), as the YAML rendering prints them; nothing outside 0..5.
inline std::optional<std::string_view> model_schema_name(int32_t n) {
  switch (n) {
    case 0: return "MODEL_UNKNOWN";
    case 1: return "MODEL_64K_8BIT";
    case 2: return "MODEL_1M_10BIT";
    case 3: return "MODEL_16M_12BIT";
    case 4: return "MODEL_256M_14BIT";
    case 5: return "MODEL_4G_16BIT";
    default: return std::nullopt;
  }
}

}  // namespace morvenal::proto
