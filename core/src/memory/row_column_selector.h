// What a scan or a delete walks: one cell, a key prefix, or a pattern with wildcard bytes.
//
// Every walk (in both stores) visits the visible keys in ascending unsigned byte order from the
// first key at or after `start`; a key without `prefix` ends the walk; a key that `in_range`
// accepts is delivered; a rejected key ends a `continuous` walk and is passed over otherwise.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace morvenal::memory {

class RowColumnSelector {
 public:
  virtual ~RowColumnSelector() = default;

  // The bytes at which a walk begins (the first key at or after them).
  virtual std::string_view start() const = 0;
  // Whether the key is chosen.
  virtual bool in_range(std::string_view key) const = 0;
  // Whether the chosen keys form one unbroken run, so the first rejected key ends the walk.
  virtual bool continuous() const = 0;
  // The bytes every chosen key begins with; a key without them ends the walk.
  virtual std::string_view prefix() const = 0;
  // The one key the selector chooses, if it chooses exactly one; stores may answer it by a point
  // lookup.
  virtual std::optional<std::string_view> single_cell_key() const = 0;
};

// Exactly one key.
class SingleCellSelector final : public RowColumnSelector {
 public:
  explicit SingleCellSelector(std::string key) : key_(std::move(key)) {}

  std::string_view start() const override { return key_; }
  bool in_range(std::string_view key) const override { return key == key_; }
  bool continuous() const override { return true; }
  std::string_view prefix() const override { return key_; }
  std::optional<std::string_view> single_cell_key() const override { return key_; }

 private:
  std::string key_;
};

// Every key that begins with the prefix (an empty prefix chooses every key).
class PrefixSelector final : public RowColumnSelector {
 public:
  explicit PrefixSelector(std::string prefix) : prefix_(std::move(prefix)) {}

  std::string_view start() const override { return prefix_; }
  bool in_range(std::string_view key) const override { return key.starts_with(prefix_); }
  bool continuous() const override { return true; }
  std::string_view prefix() const override { return prefix_; }
  std::optional<std::string_view> single_cell_key() const override { return std::nullopt; }

 private:
  std::string prefix_;
};

// Every key at least as long as the pattern that equals it at each pattern byte other than 0x00
// (0x00 matches any byte); key bytes beyond the pattern are not looked at. The walk covers every
// key under the start bytes, which every matching key must carry; the walk is not continuous.
class PatternSelector final : public RowColumnSelector {
 public:
  PatternSelector(std::string pattern, std::string start)
      : pattern_(std::move(pattern)), start_(std::move(start)) {}
  // Start bytes taken from the pattern: its bytes up to, not including, the first 0x00.
  explicit PatternSelector(std::string pattern);

  std::string_view start() const override { return start_; }
  bool in_range(std::string_view key) const override;
  bool continuous() const override { return false; }
  std::string_view prefix() const override { return start_; }
  std::optional<std::string_view> single_cell_key() const override { return std::nullopt; }

  std::string_view pattern() const { return pattern_; }

 private:
  std::string pattern_;
  std::string start_;
};

}  // namespace morvenal::memory
