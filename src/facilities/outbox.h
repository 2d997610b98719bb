// The outbox's folder: messages the page has handed over for sending, kept on disk until the mail
// service has confirmed them, so that they survive being offline, a quit and a restart. The
// page's own storage holds none of it (attachments are far too large for it).
//
// Under the program's data folder, "outbox/{id}/" holds one message: "entry.json" (what the page
// keeps of it, as text) and its attachments as "0", "1", … (bytes, written in pieces in order).
// Names never come from outside unchecked: an id is 1 to 64 letters, digits or '-', an
// attachment is a number below kMaxFiles; nothing else becomes part of a path, no link is
// followed, and folders and files are the user's alone (0700, 0600). A folder without its
// "entry.json" is a message the page did not finish handing over; listing removes it.
//
// Functions here block on the disk; the facility runs them on a thread of its own.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "util/result.h"

namespace facilities::outbox {

inline constexpr std::size_t kMaxEntries = 200;
inline constexpr std::size_t kMaxEntryBytes = std::size_t{8} * 1024 * 1024;
inline constexpr std::uint64_t kMaxFileBytes = 64ull * 1024 * 1024;
inline constexpr int kMaxFiles = 100;
inline constexpr std::size_t kMaxPieceBytes = std::size_t{8} * 1024 * 1024;

bool valid_id(std::string_view id);

class Store {
 public:
  // `root`: the outbox folder itself; it and its parents are made when first needed.
  explicit Store(std::string root) : root_(std::move(root)) {}

  // Every kept message: [{"id", "entry"}], by id. Unfinished ones are removed on the way.
  Result<nlohmann::json> list() const;
  // Replaces the message's entry (written whole, then renamed into place).
  Status save(std::string_view id, std::string_view entry) const;
  // Writes `bytes` into attachment `index` at `offset`, which must be where it ends now (0 starts
  // it afresh).
  Status write(std::string_view id, int index, std::uint64_t offset, std::string_view bytes) const;
  // Up to `length` bytes of attachment `index` from `offset` (fewer at its end).
  Result<std::string> read(std::string_view id, int index, std::uint64_t offset, std::size_t length) const;
  // Forgets the message and its attachments; one that is not there is no failure.
  Status remove(std::string_view id) const;

  const std::string& root() const { return root_; }

 private:
  std::string root_;
};

}  // namespace facilities::outbox
