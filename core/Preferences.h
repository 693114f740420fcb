// Settings access: one current file and section, typed reads with defaults.
// Numbers are written and read without regard to the locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ts {

// Longest text a read returns (bytes, cut at a character boundary).
inline constexpr size_t kPrefsMaxText = 1023;

void PrefsPrepare(std::string_view fileName, std::string_view section);
const std::string& PrefsFile();
const std::string& PrefsSection();

void PrefsReadStr(std::string_view key, std::string& value, std::string_view def);
void PrefsReadInt(std::string_view key, int32_t& value, int32_t def);
void PrefsReadFloat(std::string_view key, double& value, double def);
void PrefsReadBool(std::string_view key, bool& value, bool def);

void PrefsWriteStr(std::string_view key, std::string_view value);
void PrefsWriteInt(std::string_view key, int32_t value);
void PrefsWriteFloat(std::string_view key, double value);
void PrefsWriteBool(std::string_view key, bool value);

void PrefsFlushCache();

// Between these two calls the writes of the current file and section are
// collected and then stored in one file write, so a crash or a full disk
// leaves the old set or the new one. End returns false when not every value
// reached the file.
void PrefsBatchBegin();
bool PrefsBatchEnd();

// The raw text access under the typed calls. Write returns false when the
// value could not be stored (refused name or value, file not writable).
void _PrefsReadStr(std::string_view key, std::string_view def, std::string& value);
bool _PrefsWriteStr(std::string_view key, std::string_view value);

// Conversions used by the typed calls (also for other text sources).
bool PrefsParseInt(std::string_view text, int32_t& out);
bool PrefsParseFloat(std::string_view text, double& out);
// 1 for true, 0 for false, -1 when the text is neither.
int PrefsParseBool(std::string_view text);
std::string PrefsFormatFloat(double value);  // fixed, 10 decimals, "."

}  // namespace ts
