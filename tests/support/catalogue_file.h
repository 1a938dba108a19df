// GNU gettext message catalogues (.mo files) made by a test, for the tests of their look-up.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::testing {

/// An original text and its translation; a plural's are each its forms joined by "\0".
using CatalogueEntry = std::pair<std::string, std::string>;

/// The bytes of a .mo file holding `entries` (the header being the translation of "").
std::string catalogue_bytes(std::vector<CatalogueEntry> entries);

/// Writes a .mo file holding `entries` to `file`, making its folders.
void write_catalogue(const std::filesystem::path& file, std::vector<CatalogueEntry> entries);

}  // namespace quorvel::testing
