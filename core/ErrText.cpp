/*
 * Turns an error pair into its message or constant name by linear search in two tables expanded
 * from the header's lists. The category row comes first: its kind picks the source of the text,
 * and its rowsOf picks the code rows to search.
 */
#include "core/ErrText.h"

#include "core/Basic.h"
#include "core/ErrMon.h"

namespace ts {
namespace {

struct CategoryRow {
  int32_t number;
  ErrKind kind;
  std::string_view defaultText;
  int32_t rowsOf;  // category whose code rows give the texts
  std::string_view name;
};

struct CodeRow {
  int32_t category;
  int32_t code;
  std::string_view text;
  bool withFile;
  std::string_view name;
};

constexpr CategoryRow kCategories[] = {
#define TS_ROW(name, number, kind, text, rows) {number, ErrKind::kind, text, rows, #name},
    TS_ERR_CATEGORIES(TS_ROW)
#undef TS_ROW
};

constexpr CodeRow kCodes[] = {
#define TS_ROW(category, name, code, text, withFile) {category, code, text, withFile, #name},
    TS_ERR_CODES(TS_ROW)
#undef TS_ROW
};

const CategoryRow* FindCategory(int32_t category) {
  for (const CategoryRow& c : kCategories)
    if (c.number == category) return &c;
  return nullptr;
}

const CodeRow* FindCode(int32_t category, int32_t code) {
  for (const CodeRow& r : kCodes)
    if (r.category == category && r.code == code) return &r;
  return nullptr;
}

// Codes print unsigned, so -1 reads 4294967295.
std::string U32(int32_t v) { return std::to_string(static_cast<uint32_t>(v)); }

}  // namespace

// A zero in either half counts as no error. Pair (14, 7) borrows the rows of category 12 and gives
// "End of movie reached."
std::string ErrTextStored(int32_t category, int32_t code, const std::string& stored) {
  if (category == 0 || code == 0) return "No errors.";
  const CategoryRow* c = FindCategory(category);
  if (!c) return "Undefined error: " + U32(category) + ":" + U32(code);
  switch (c->kind) {
    case ErrKind::kStored: return stored;
    case ErrKind::kNumber: return std::string(c->defaultText) + U32(code);
    case ErrKind::kTable: break;
  }
  const CodeRow* r = FindCode(c->rowsOf, code);
  if (!r) return std::string(c->defaultText);
  // The file name is fetched when the text is built, not when the error was set.
  return r->withFile ? std::string(r->text) + FLastName() : std::string(r->text);
}

// Stored categories return the current error's text whatever code is passed, so warnings go
// through ErrTextStored.
std::string ErrText(int32_t category, int32_t code) { return ErrTextStored(category, code, ErrStoredText()); }
void ErrText(int32_t category, int32_t code, std::string& text) { text = ErrText(category, code); }

std::string_view ErrCodeName(int32_t category, int32_t code) {
  const CategoryRow* c = FindCategory(category);
  if (!c) return {};
  const CodeRow* r = FindCode(c->rowsOf, code);
  return r ? r->name : std::string_view{};
}

std::string_view ErrCategoryName(int32_t category) {
  const CategoryRow* c = FindCategory(category);
  return c ? c->name : std::string_view{};
}

}  // namespace ts
