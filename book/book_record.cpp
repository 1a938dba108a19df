/*
 * Looks a label up in book_fields and applies the member pointer found there to this record.
 */
#include "book/book_record.h"

namespace quorvel {

std::string* BookRecord::text_entry(std::string_view label) {
  for (const BookField& field : book_fields) {
    if (field.label == label) return field.text != nullptr ? &(this->*field.text) : nullptr;
  }
  return nullptr;
}

}  // namespace quorvel
