// The name of the temporary file a whole-file rewrite writes before it renames it
// over the file: NAME.new<PID>, beside the file, with the writer's process id. The
// one spelling for the writer (PosixFileSystem::ReplaceFile) and for whoever later
// clears what a killed writer left.
#pragma once

#include <string>
#include <string_view>

namespace kavel {

// The temporary name process pid writes target's new text under.
std::string ReplacementName(const std::string& target, long pid);

// When name (a bare file name) is a temporary of target_name (a bare file name),
// true with the writer's id in *pid.
bool ReplacementWriter(std::string_view target_name, std::string_view name, long* pid);

}  // namespace kavel
