#include "toolkit/dialogs.h"

#include <algorithm>

#include <commdlg.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "toolkit/paint.h"
#include "toolkit/text.h"

namespace toolkit {

namespace {

// Once a box or a dialog has gone, the focus is back on the control that had it (the button that
// opened it, say), however it was closed: its owner is active again, and it is there.
class KeepFocus {
public:
    explicit KeepFocus(Window* owner) : owner_(owner ? owner->hwnd() : nullptr), focus_(GetFocus()) {}
    ~KeepFocus() {
        if (!owner_ || !IsWindow(owner_) || GetActiveWindow() != owner_) return;
        if (focus_ && IsWindow(focus_) && IsChild(owner_, focus_) && IsWindowVisible(focus_) &&
            IsWindowEnabled(focus_) && GetFocus() != focus_)
            SetFocus(focus_);
    }
    KeepFocus(const KeepFocus&) = delete;
    KeepFocus& operator=(const KeepFocus&) = delete;

private:
    HWND owner_, focus_;
};

int message_box(Window* owner, const std::string& title, const std::string& text, UINT type) {
    const KeepFocus keep(owner);
    return MessageBoxW(owner ? owner->hwnd() : nullptr, widen(text).c_str(), widen(title).c_str(), type);
}

// The dialog's filter string: name, patterns joined by ";", each ended by a NUL, and one more NUL.
std::wstring filter_string(const std::vector<FileType>& types) {
    std::wstring out;
    for (const FileType& type : types) {
        std::wstring patterns = widen(type.patterns);
        for (wchar_t& c : patterns)
            if (c == L' ') c = L';';
        out += widen(type.name) + L'\0' + patterns + L'\0';
    }
    return out + L'\0';
}

// What the folder dialog's name box holds when the user confirms, and the folder it shows. For
// several folders chosen at once, Wine's dialog (8.0) hands back the first and then its desktop in
// place of each other one; its name box still names them all, quoted, as Windows' own does, whose
// results are those same folders.
class NamesAtOk : public IFileDialogEvents {
public:
    std::wstring names, folder;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid != IID_IUnknown && iid != IID_IFileDialogEvents) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        *out = static_cast<IFileDialogEvents*>(this);
        return S_OK;
    }
    // It lives on the caller's stack, for as long as the dialog.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE OnFileOk(IFileDialog* dialog) override {
        PWSTR text = nullptr;
        if (SUCCEEDED(dialog->GetFileName(&text))) {
            names = text;
            CoTaskMemFree(text);
        }
        IShellItem* shown = nullptr;
        if (SUCCEEDED(dialog->GetFolder(&shown))) {
            PWSTR path = nullptr;
            if (SUCCEEDED(shown->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
                folder = path;
                CoTaskMemFree(path);
            }
            shown->Release();
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnFolderChanging(IFileDialog*, IShellItem*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnFolderChange(IFileDialog*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnSelectionChange(IFileDialog*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnShareViolation(IFileDialog*, IShellItem*,
                                               FDE_SHAREVIOLATION_RESPONSE*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE OnTypeChange(IFileDialog*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnOverwrite(IFileDialog*, IShellItem*, FDE_OVERWRITE_RESPONSE*) override {
        return E_NOTIMPL;
    }

    // The full paths of the quoted names, each a path of its own or a name in the folder shown;
    // empty unless there are several.
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (std::size_t open = names.find(L'"'); open != std::wstring::npos;) {
            const std::size_t close = names.find(L'"', open + 1);
            if (close == std::wstring::npos) break;
            const std::wstring name = names.substr(open + 1, close - open - 1);
            const bool full = name.starts_with(L'\\') || (name.size() > 1 && name[1] == L':');
            const bool root = !folder.empty() && folder.back() == L'\\';
            out.push_back(narrow(full ? name : folder + (root ? L"" : L"\\") + name));
            open = names.find(L'"', close + 1);
        }
        if (out.size() < 2 || folder.empty()) out.clear();
        return out;
    }
};

}  // namespace

void show_info(Window* owner, const std::string& title, const std::string& text) {
    message_box(owner, title, text, MB_OK | MB_ICONINFORMATION);
}

void show_warning(Window* owner, const std::string& title, const std::string& text) {
    message_box(owner, title, text, MB_OK | MB_ICONWARNING);
}

void show_error(Window* owner, const std::string& title, const std::string& text) {
    message_box(owner, title, text, MB_OK | MB_ICONERROR);
}

bool ask_yes_no(Window* owner, const std::string& title, const std::string& text, bool warning_icon) {
    return message_box(owner, title, text, MB_YESNO | (warning_icon ? MB_ICONWARNING : MB_ICONQUESTION)) ==
           IDYES;
}

std::optional<std::string> ask_open_file(Window* owner, const std::string& title,
                                         const std::vector<FileType>& types) {
    const KeepFocus keep(owner);
    const std::wstring filter = filter_string(types);
    const std::wstring caption = widen(title);
    std::wstring path(32768, L'\0');
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner ? owner->hwnd() : nullptr;
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = path.data();
    ofn.nMaxFile = static_cast<DWORD>(path.size());
    ofn.lpstrTitle = caption.c_str();
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_EXPLORER | OFN_NOCHANGEDIR;
    if (!GetOpenFileNameW(&ofn)) return std::nullopt;
    return narrow(path.c_str());
}

std::optional<std::string> ask_folder(Window* owner, const std::string& title) {
    const KeepFocus keep(owner);
    IFileOpenDialog* dialog = nullptr;
    if (FAILED(
            CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog)))) {
        // Without the Vista dialog: the older folder browser.
        const std::wstring caption = widen(title);
        BROWSEINFOW info{};
        info.hwndOwner = owner ? owner->hwnd() : nullptr;
        info.lpszTitle = caption.c_str();
        info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
        PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
        if (!chosen) return std::nullopt;
        wchar_t path[MAX_PATH] = {};
        const bool ok = SHGetPathFromIDListW(chosen, path);
        CoTaskMemFree(chosen);
        return ok ? std::optional<std::string>(narrow(path)) : std::nullopt;
    }
    std::optional<std::string> result;
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
    dialog->SetTitle(widen(title).c_str());
    if (SUCCEEDED(dialog->Show(owner ? owner->hwnd() : nullptr))) {
        IShellItem* item = nullptr;
        if (SUCCEEDED(dialog->GetResult(&item))) {
            PWSTR path = nullptr;
            if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
                result = narrow(path);
                CoTaskMemFree(path);
            }
            item->Release();
        }
    }
    dialog->Release();
    return result;
}

std::vector<std::string> ask_folders(Window* owner, const std::string& title) {
    std::vector<std::string> result;
    IFileOpenDialog* dialog = nullptr;
    if (FAILED(
            CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog)))) {
        // The older folder browser takes one folder only.
        if (auto folder = ask_folder(owner, title)) result.push_back(std::move(*folder));
        return result;
    }
    const KeepFocus keep(owner);
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_ALLOWMULTISELECT | FOS_FORCEFILESYSTEM |
                       FOS_PATHMUSTEXIST);
    dialog->SetTitle(widen(title).c_str());
    NamesAtOk at_ok;
    DWORD cookie = 0;
    const bool advised = SUCCEEDED(dialog->Advise(&at_ok, &cookie));
    if (SUCCEEDED(dialog->Show(owner ? owner->hwnd() : nullptr))) {
        IShellItemArray* items = nullptr;
        if (SUCCEEDED(dialog->GetResults(&items))) {
            DWORD count = 0;
            items->GetCount(&count);
            for (DWORD i = 0; i < count; ++i) {
                IShellItem* item = nullptr;
                if (FAILED(items->GetItemAt(i, &item))) continue;
                PWSTR path = nullptr;
                if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
                    result.push_back(narrow(path));
                    CoTaskMemFree(path);
                }
                item->Release();
            }
            items->Release();
        }
        // Results that repeat a folder are Wine's; the name box then says what was chosen.
        std::vector<std::string> distinct = result;
        std::sort(distinct.begin(), distinct.end());
        if (std::unique(distinct.begin(), distinct.end()) != distinct.end())
            if (std::vector<std::string> named = at_ok.paths(); !named.empty()) result = std::move(named);
    }
    if (advised) dialog->Unadvise(cookie);
    dialog->Release();
    return result;
}

std::optional<Color> ask_colour(Window* owner, Color initial) {
    const KeepFocus keep(owner);
    // The user's own colours stay there from one opening to the next, as in any Windows program.
    static COLORREF custom[16] = {};
    CHOOSECOLORW cc{};
    cc.lStructSize = sizeof cc;
    cc.hwndOwner = owner ? owner->hwnd() : nullptr;
    cc.rgbResult = colorref(initial);
    cc.lpCustColors = custom;
    cc.Flags = CC_RGBINIT | CC_FULLOPEN | CC_ANYCOLOR;
    if (!ChooseColorW(&cc)) return std::nullopt;
    return Color(GetRValue(cc.rgbResult), GetGValue(cc.rgbResult), GetBValue(cc.rgbResult));
}

}  // namespace toolkit
