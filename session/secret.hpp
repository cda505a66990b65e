#pragma once
// Secret texts (passwords, tokens, client secrets, form bodies that carry them) are overwritten
// before their memory is released.
#include <string>

namespace pexa_session {

// Overwrites the text with zeros, its whole reserved capacity included, and empties it.
void wipe(std::string& secret);

// A text that is wiped when it goes out of scope.
class SecretText {
 public:
  SecretText() = default;
  explicit SecretText(std::string text) : text_(std::move(text)) {}
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  ~SecretText() { wipe(text_); }
  const std::string& get() const { return text_; }
  std::string& get() { return text_; }

 private:
  std::string text_;
};

}  // namespace pexa_session
