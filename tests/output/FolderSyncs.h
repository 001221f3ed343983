// FolderSyncs: which folders the code under test fsync'd. The test binary
// defines fsync itself, so every call from the output library comes here
// first; it notes folders and then does the real fsync.
#pragma once

#include <filesystem>

namespace FolderSyncs {

// Forgets the folders noted so far.
void Clear();
// Whether `folder` was fsync'd since the last Clear().
bool Synced(const std::filesystem::path& folder);

}  // namespace FolderSyncs
