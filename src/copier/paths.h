#pragma once

#include <string>

// Paths as the list file and the command line name folders, with the system's separators.
namespace velcrest::copier {

// The path without separators at its end, a root ("/", "C:\") kept as it is.
std::string WithoutTrailingSeparators(std::string path);
// Adds `name` to the path with one separator between them.
void AppendComponent(std::string& path, const std::string& name);
// The last component: the name a listed folder is copied under. Empty for a root, "." and
// "..".
std::string LastComponent(const std::string& path);
// The folder that holds the path's last component; the path itself for a root.
std::string ParentPath(const std::string& path);
// The path without "." and ".." components and doubled separators, to tell two spellings of
// one path apart.
std::string NormalPath(const std::string& path);

} // namespace velcrest::copier
