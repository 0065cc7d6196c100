// BoardFile on a POSIX file descriptor, shared by the real and the simulated
// board.
#pragma once

#include <memory>
#include <string>

#include "board/board.h"

namespace fr {

std::unique_ptr<BoardFile> openPosixFile(const std::string& path, FileMode mode);

bool posixExists(const std::string& path);
bool posixRemove(const std::string& path);
bool posixSyncDirectory(const std::string& dir);
bool posixIsReadOnly(const std::string& dir);
bool posixMakeDirectory(const std::string& dir);

}  // namespace fr
