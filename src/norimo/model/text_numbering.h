// Numbers texts 1, 2, 3, ... in the order they are appended, and finds a text's number without
// allocating.
//
// Made for the summaries, which look a receipt id up for every run of item rows of a receipt.
// The texts live one after another in one buffer. A caller that meets them again in about the
// order they were appended (item rows are mostly stored in the order of their receipts) finds
// each by trying the number after the last one found, which is one comparison with text that is
// next in the buffer. Only when such a guess fails is a hash index built, once: a flat array of
// slots (hash, number) probed linearly, since with a hundred thousand texts a node-based map
// spends its time on cache misses.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace norimo {

class TextNumbering {
 public:
  // Makes room for `count` texts of about `average_length` bytes.
  void reserve(std::size_t count, std::size_t average_length) {
    texts_.reserve(count * average_length);
    starts_.reserve(count + 1);
  }

  // Appends `text`, which the caller knows to differ from every text before, and returns its
  // number. Throws std::length_error beyond 4 GiB of text or 2^31 texts.
  std::uint32_t append(std::string_view text) {
    if (texts_.size() + text.size() > UINT32_MAX || size() + 1 >= kMaxTexts) {
      throw std::length_error("too many texts to number");
    }
    texts_.append(text);
    starts_.push_back(static_cast<std::uint32_t>(texts_.size()));
    const auto number = static_cast<std::uint32_t>(size());
    if (indexed_.load(std::memory_order_acquire)) index(number);
    return number;
  }

  // The number of `text`, or 0 when it was never appended.
  std::uint32_t find(std::string_view text) const {
    if (size() == 0) return 0;
    build_index();
    const std::uint64_t hash = hash_of(text);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (slot.number == 0) return 0;
      if (slot.hash == static_cast<std::uint32_t>(hash) && text_of(slot.number) == text) {
        return slot.number;
      }
    }
  }

  // As find(), trying the number `guess` first.
  std::uint32_t find(std::string_view text, std::uint32_t guess) const {
    if (guess != 0 && guess <= size() && text_of(guess) == text) return guess;
    return find(text);
  }

  // The text numbered `number` (1 to size()).
  std::string_view text_of(std::uint32_t number) const {
    return std::string_view(texts_).substr(starts_[number - 1],
                                           starts_[number] - starts_[number - 1]);
  }

  std::size_t size() const { return starts_.size() - 1; }

  // Builds the hash index now rather than on the first failed guess. While nothing is appended,
  // find() may be called from several threads at once: the first to need the index builds it
  // and the others wait for it.
  void build_index() const {
    if (indexed_.load(std::memory_order_acquire)) return;
    std::call_once(index_once_, [this] {
      std::size_t capacity = 16;
      while (capacity < size() * 2) capacity *= 2;
      slots_.assign(capacity, Slot{});
      for (std::uint32_t number = 1; number <= size(); ++number) place(number);
      indexed_.store(true, std::memory_order_release);
    });
  }

 private:
  // Keeps the index at most 2^32 slots, so that 32 bits of hash place a text.
  static constexpr std::size_t kMaxTexts = std::size_t{1} << 31;

  struct Slot {
    std::uint32_t hash = 0;    // low bits of the text's hash
    std::uint32_t number = 0;  // 0: empty
  };

  static std::uint64_t hash_of(std::string_view text) {
    return std::hash<std::string_view>{}(text);
  }

  // Puts text `number` into the index, growing it to stay at most half full.
  void index(std::uint32_t number) {
    if (size() * 2 > slots_.size()) {
      std::vector<Slot> old = std::move(slots_);
      slots_.assign(old.size() * 2, Slot{});
      for (const Slot& slot : old) {
        if (slot.number != 0) place(slot.number);
      }
    }
    place(number);
  }

  void place(std::uint32_t number) const {
    const std::uint64_t hash = hash_of(text_of(number));
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = hash & mask;
    while (slots_[i].number != 0) i = (i + 1) & mask;
    slots_[i] = Slot{static_cast<std::uint32_t>(hash), number};
  }

  std::string texts_;
  std::vector<std::uint32_t> starts_{0};  // text n spans [starts_[n - 1], starts_[n])
  mutable std::vector<Slot> slots_;       // the hash index, built on the first failed guess
  mutable std::once_flag index_once_;
  mutable std::atomic<bool> indexed_{false};
};

}  // namespace norimo
