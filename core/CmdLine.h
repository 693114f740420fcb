// Command line and cursor-based text scanning.
// The command line is the process's argument vector: one switch per
// element, "/Name" or "/Name=value" with a known switch name (compared
// without case), "--" ends the switches, everything else is a file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ts {

// The switch names of the program.
const std::vector<std::string>& CmdLine_ProgramSwitches();

// Replaces the argument vector CmdLine_Get returns (element 0 is the
// program). Until it is set, CmdLine_Get reads /proc/self/cmdline.
void CmdLine_SetArgs(std::vector<std::string> args);

// text := the arguments of the process; position := 1, the first element
// after the program path.
void CmdLine_Get(int32_t& position, std::vector<std::string>& text);

// The next switch or file from `position` on. A switch gives its name (as
// the switch list spells it) and value; a file gives an empty name and the
// element as value. False when nothing is left. `switches` defaults to the
// program's names.
bool CmdLine_CmdNext(const std::vector<std::string>& text, std::string& name, std::string& value, int32_t& position);
bool CmdLine_CmdNext(const std::vector<std::string>& text, std::string& name, std::string& value, int32_t& position,
                     const std::vector<std::string>& switches);

// True when a switch of exactly that name (without case) is present.
bool CmdLine_CmdExists(const std::vector<std::string>& text, std::string_view name);
bool CmdLine_CmdExists(const std::vector<std::string>& text, std::string_view name,
                       const std::vector<std::string>& switches);

// Text scanning; positions are 1-based, valid while 1 <= position <= length.
bool FindNextMarker(std::string_view text, std::string_view marker, int32_t& position);
bool GetNextBlock(std::string_view text, std::string_view marker, std::string& block, int32_t& position);
bool GetNextLine(std::string_view text, std::string& line, int32_t& position);

}  // namespace ts
