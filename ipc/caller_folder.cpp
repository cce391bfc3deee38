/*
 * Compares a program's own folder with an expected one and cuts a path down to its folder; both
 * treat "\" and "/" alike.
 */
#include "ipc/caller_folder.h"

#include <cwctype>

namespace tavrel::ipc {

namespace {

std::wstring Lower(std::wstring text) {
  for (auto& c : text) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return text;
}

}  // namespace

std::wstring FolderOf(const std::wstring& path) {
  const size_t sep = path.find_last_of(L"\\/");
  return sep == std::wstring::npos ? std::wstring() : path.substr(0, sep);
}

FolderMatch CompareProgramFolder(const std::wstring& image_path, const std::wstring& folder) {
  const size_t sep = image_path.find_last_of(L"\\/");
  if (sep == std::wstring::npos) return FolderMatch::kMalformed;
  // Only the direct parent counts: "C:\A\B\x.exe" against "C:\A" gives kOther, and so does a
  // folder with a trailing separator.
  return Lower(image_path.substr(0, sep)) == Lower(folder) ? FolderMatch::kSame : FolderMatch::kOther;
}

}  // namespace tavrel::ipc
