#include "platform/drives.h"

#include "platform/win32/winapi.h"
#include "platform/winpath.h"

#include <objbase.h>
#include <shellapi.h>
#include <winnetwk.h>

#include <cstdio>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace velcrest {

namespace {

// How long the list waits for the shell's names of network drives: a disconnected share can
// keep the shell busy for much longer, and the list must come up at once.
constexpr auto kNetworkNameWait = std::chrono::milliseconds(300);

// Keeps the system from asking the user to insert a medium while drives are looked at.
class QuietDriveErrors {
public:
    QuietDriveErrors() : previous_(SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX)) {}
    ~QuietDriveErrors() { SetErrorMode(previous_); }
    QuietDriveErrors(const QuietDriveErrors&) = delete;
    QuietDriveErrors& operator=(const QuietDriveErrors&) = delete;

private:
    UINT previous_;
};

std::vector<std::wstring> LogicalDriveRoots() {
    std::wstring buffer(GetLogicalDriveStringsW(0, nullptr), L'\0');
    const DWORD length = GetLogicalDriveStringsW(static_cast<DWORD>(buffer.size()), buffer.data());
    buffer.resize(length < buffer.size() ? length : 0);
    std::vector<std::wstring> roots;
    for (std::size_t pos = 0; pos < buffer.size();) {
        const std::size_t end = buffer.find(L'\0', pos);
        roots.push_back(buffer.substr(pos, end - pos));
        pos = end + 1;
    }
    return roots;
}

std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The shell's display name of a drive's root folder, or empty when the shell has none.
std::string ShellDisplayName(const std::string& root) {
    SHFILEINFOW info{};
    if (SHGetFileInfoW(win32::Widen(root).c_str(), 0, &info, sizeof info, SHGFI_DISPLAYNAME) == 0) {
        return {};
    }
    return Trimmed(win32::Narrow(info.szDisplayName));
}

// Names asked for on a helper thread, so that a hung share cannot hold up the caller. The
// thread owns its share of the state and may outlive the call.
struct PendingNames {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> roots;
    std::vector<std::string> names;
};

std::vector<std::string> DisplayNamesWithin(std::vector<std::string> roots,
                                            std::chrono::milliseconds wait) {
    if (roots.empty()) {
        return {};
    }
    auto pending = std::make_shared<PendingNames>();
    pending->roots = std::move(roots);
    std::thread([pending] {
        const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        for (const auto& root : pending->roots) {
            std::string name = ShellDisplayName(root);
            const std::lock_guard lock(pending->mutex);
            pending->names.push_back(std::move(name));
            pending->changed.notify_all();
        }
        if (SUCCEEDED(com)) {
            CoUninitialize();
        }
    }).detach();

    std::unique_lock lock(pending->mutex);
    pending->changed.wait_for(lock, wait,
                              [&] { return pending->names.size() == pending->roots.size(); });
    return pending->names;
}

void NameDrives(std::vector<DriveInfo>& drives) {
    std::vector<std::string> networkRoots;
    for (auto& drive : drives) {
        if (drive.type == DriveType::Remote) {
            networkRoots.push_back(drive.root);
        } else {
            drive.displayName = ShellDisplayName(drive.root);
        }
    }
    const auto networkNames = DisplayNamesWithin(networkRoots, kNetworkNameWait);
    std::size_t next = 0;
    for (auto& drive : drives) {
        if (drive.type == DriveType::Remote && next < networkNames.size()) {
            drive.displayName = networkNames[next++];
        }
    }
    for (auto& drive : drives) {
        if (drive.displayName.empty()) {
            drive.displayName = drive.root;
        }
    }
}

// The label and the identity of a drive's volume, asked of the drive itself; a network
// drive's identity is the share it is connected to, which the system knows without asking
// the server.
void DescribeVolume(DriveInfo& drive) {
    const std::wstring root = win32::Widen(drive.root);
    if (drive.type == DriveType::Remote) {
        const std::wstring device = root.substr(0, 2);
        std::wstring share(MAX_PATH, L'\0');
        DWORD length = static_cast<DWORD>(share.size());
        if (WNetGetConnectionW(device.c_str(), share.data(), &length) == NO_ERROR) {
            drive.volumeId = "share:" + win32::Narrow(share.c_str());
        }
        return;
    }
    wchar_t label[MAX_PATH + 1] = {};
    DWORD serial = 0;
    if (GetVolumeInformationW(root.c_str(), label, MAX_PATH + 1, &serial, nullptr, nullptr, nullptr,
                              0)) {
        drive.label = win32::Narrow(label);
        char number[16];
        std::snprintf(number, sizeof number, "%04lX-%04lX",
                      static_cast<unsigned long>(serial >> 16),
                      static_cast<unsigned long>(serial & 0xFFFF));
        drive.volumeId = std::string("serial:") + number;
    }
    wchar_t guidPath[64] = {};
    if (GetVolumeNameForVolumeMountPointW(root.c_str(), guidPath, 64)) {
        drive.volumeId = win32::Narrow(guidPath);
    }
}

DriveInfo DriveAt(const std::wstring& root, char letter) {
    DriveInfo drive;
    drive.letter = letter;
    drive.type = static_cast<DriveType>(GetDriveTypeW(root.c_str()));
    drive.root = win32::Narrow(root);
    DescribeVolume(drive);
    return drive;
}

} // namespace

std::vector<DriveInfo> ListDrives(const DriveSources&) {
    const QuietDriveErrors quiet;
    std::vector<DriveInfo> drives;
    for (const auto& root : LogicalDriveRoots()) {
        const auto letter = winpath::DriveLetter(win32::Narrow(root));
        if (!letter) {
            continue;
        }
        drives.push_back(DriveAt(root, *letter));
    }
    NameDrives(drives);
    return drives;
}

bool DriveExists(const std::string& text, const DriveSources&) {
    const auto letter = winpath::DriveLetter(text);
    return letter && ((GetLogicalDrives() >> (*letter - 'A')) & 1) != 0;
}

std::optional<DriveInfo> FindDrive(char letter, const DriveSources& sources) {
    const std::string root = std::string(1, letter) + ":\\";
    if (!DriveExists(root, sources)) {
        return std::nullopt;
    }
    const QuietDriveErrors quiet;
    DriveInfo drive = DriveAt(win32::Widen(root), *winpath::DriveLetter(root));
    drive.root = root;
    drive.displayName = drive.label;
    return drive;
}

std::optional<DriveSpace> ReadDriveSpace(const DriveInfo& drive) {
    if (drive.type == DriveType::Remote) {
        return std::nullopt;
    }
    const QuietDriveErrors quiet;
    ULARGE_INTEGER available{};
    ULARGE_INTEGER total{};
    if (!GetDiskFreeSpaceExW(win32::Widen(drive.root).c_str(), &available, &total, nullptr)) {
        return std::nullopt;
    }
    return DriveSpace{total.QuadPart, available.QuadPart};
}

} // namespace velcrest

namespace velcrest {

VolumeWatch::VolumeWatch(const DriveSources&) : drives_(GetLogicalDrives()) {}

VolumeWatch::~VolumeWatch() = default;

// Windows tells windows of volume changes through messages; without a window, the drive
// letters in use are looked at twice a second.
bool VolumeWatch::Wait(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        const unsigned long now = GetLogicalDrives();
        if (now != drives_) {
            drives_ = now;
            return true;
        }
        Sleep(500);
    }
    return false;
}

} // namespace velcrest
