// What earlier versions of the panel's web view left in the user's folders: WebKit kept the
// view's storage and caches under the view program's name in the user's data and cache folders,
// with a storage of its own for each opening of the editor (the loopback bridge's port named the
// page's origin). The view keeps nothing on disk now; the editor removes those folders once.
#pragma once
#include <string>
#include <vector>

namespace lumivox::plugin {

// The view program's folders in the user's data and cache folders ($XDG_DATA_HOME or
// ~/.local/share, $XDG_CACHE_HOME or ~/.cache), whether they exist or not.
std::vector<std::string> old_view_storage_folders();

// True when a running process has a file open or mapped inside `folder` (processes whose files
// cannot be read are taken as not).
bool folder_in_use(const std::string& folder);

// Removes each of `folders` that exists and no running process uses; gives the ones removed.
std::vector<std::string> remove_unused_folders(const std::vector<std::string>& folders);

}  // namespace lumivox::plugin
