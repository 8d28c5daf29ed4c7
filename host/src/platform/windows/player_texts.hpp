// Every text the Windows launcher itself shows the player, one table per language, for a catalog
// to take. The process chooses its table once, from the system's language. The question about a
// page that does not answer is the core's (bridge/page_hang.hpp).
#pragma once

#include "host_language.hpp"
#include "platform/shell.hpp"

namespace zorv::platform::windows {

struct PlayerTexts {
  // Before every reason the launcher could not start, in its message box.
  const char* setup_failed;
  // The runtime or its loader is missing, and cannot be installed from here.
  const char* runtime_missing;

  // Failures of creation that no waiting mends, each read after `setup_failed`, and before the
  // raw code, which follows `creation_details`.
  const char* creation_disk_full;
  const char* creation_runtime_damaged;
  const char* creation_file_in_the_way;
  const char* creation_access_denied;
  const char* creation_details;

  // The notification-area icon's menu.
  const char* icon_menu_open;
  const char* icon_menu_quit;

  // The offer to install the missing runtime, and its buttons.
  const char* runtime_question;
  const char* runtime_install;
  const char* runtime_close;
  // Shown while Microsoft's installer runs.
  const char* runtime_installing;
  // Before the offer once more: the installation that failed, followed by its step's reason.
  const char* runtime_install_failed;
  // The installer ended well, and still no runtime answers.
  const char* runtime_still_missing;
  // The steps of the installation, each followed by what went wrong.
  const char* runtime_download_failed;
  const char* runtime_not_microsofts;
  const char* runtime_installer_failed;
};

inline constexpr PlayerTexts ENGLISH_TEXTS{
    .setup_failed = platform::SETUP_FAILED.data(),
    .runtime_missing =
        "ZORV HOLD needs the Microsoft Edge WebView2 Runtime, which is not installed on this computer. "
        "Get the Evergreen Runtime from https://developer.microsoft.com/microsoft-edge/webview2/ "
        "and start ZORV HOLD again.",
    .creation_disk_full =
        "the disk is full, and ZORV HOLD cannot keep its data. Free some space on the disk and "
        "start ZORV HOLD again.",
    .creation_runtime_damaged =
        "the Microsoft Edge WebView2 Runtime on this computer is damaged or being removed. Install it "
        "again from https://developer.microsoft.com/microsoft-edge/webview2/ and start ZORV HOLD again.",
    .creation_file_in_the_way =
        "ZORV HOLD cannot make its data folder %LOCALAPPDATA%\\mn.zorvhold.launcher, because a file of that "
        "name is in the way. Move that file elsewhere and start ZORV HOLD again.",
    .creation_access_denied =
        "ZORV HOLD may not use its data folder %LOCALAPPDATA%\\mn.zorvhold.launcher. Check that your account "
        "may change it (a security program may be blocking it) and start ZORV HOLD again.",
    .creation_details = "Details: ",
    .icon_menu_open = "Open",
    .icon_menu_quit = "Quit",
    .runtime_question = "ZORV HOLD needs the Microsoft Edge WebView2 Runtime. Install it now?",
    .runtime_install = "Install",
    .runtime_close = "Close",
    .runtime_installing = "Installing the Microsoft Edge WebView2 Runtime…",
    .runtime_install_failed = "The installation did not succeed",
    .runtime_still_missing = "the runtime is still missing after the installation",
    .runtime_download_failed = "the download failed",
    .runtime_not_microsofts = "the installer is not Microsoft's",
    .runtime_installer_failed = "the installer failed",
};

inline constexpr PlayerTexts MONGOLIAN_TEXTS{
    .setup_failed = "ZORV HOLD эхэлж чадсангүй: ",
    .runtime_missing =
        "ZORV HOLD-д Microsoft Edge WebView2 Runtime хэрэгтэй боловч энэ компьютерт суулгаагүй байна. "
        "Evergreen Runtime-ийг https://developer.microsoft.com/microsoft-edge/webview2/ хаягаас татаж "
        "суулгаад ZORV HOLD-г дахин эхлүүлнэ үү.",
    .creation_disk_full =
        "диск дүүрсэн тул ZORV HOLD өгөгдлөө хадгалж чадахгүй байна. Дискэн дээр зай гаргаад "
        "ZORV HOLD-г дахин эхлүүлнэ үү.",
    .creation_runtime_damaged =
        "энэ компьютер дээрх Microsoft Edge WebView2 Runtime гэмтсэн эсвэл устгагдаж байна. Үүнийг "
        "https://developer.microsoft.com/microsoft-edge/webview2/ хаягаас дахин суулгаад ZORV HOLD-г дахин "
        "эхлүүлнэ үү.",
    .creation_file_in_the_way =
        "ижил нэртэй файл саад болж байгаа тул ZORV HOLD өгөгдлийн хавтас "
        "%LOCALAPPDATA%\\mn.zorvhold.launcher-ийг үүсгэж чадахгүй байна. Тэр файлыг өөр газар зөөгөөд "
        "ZORV HOLD-г дахин эхлүүлнэ үү.",
    .creation_access_denied =
        "ZORV HOLD өгөгдлийн хавтас %LOCALAPPDATA%\\mn.zorvhold.launcher-ийг ашиглах эрхгүй байна. Таны "
        "хэрэглэгчийн бүртгэл үүнийг өөрчлөх эрхтэй эсэхийг шалгаад (хамгаалалтын программ хааж байж "
        "магадгүй) ZORV HOLD-г дахин эхлүүлнэ үү.",
    .creation_details = "Дэлгэрэнгүй: ",
    .icon_menu_open = "Нээх",
    .icon_menu_quit = "Гарах",
    .runtime_question = "ZORV HOLD-д Microsoft Edge WebView2 Runtime хэрэгтэй. Одоо суулгах уу?",
    .runtime_install = "Суулгах",
    .runtime_close = "Хаах",
    .runtime_installing = "Microsoft Edge WebView2 Runtime-ийг суулгаж байна…",
    .runtime_install_failed = "Суулгалт амжилтгүй боллоо",
    .runtime_still_missing = "суулгасны дараа ч Runtime олдсонгүй",
    .runtime_download_failed = "татаж авч чадсангүй",
    .runtime_not_microsofts = "суулгагч нь Microsoft-ынх биш байна",
    .runtime_installer_failed = "суулгагч ажиллаж чадсангүй",
};

inline const PlayerTexts& player_texts(Language language) {
  return language == Language::mongolian ? MONGOLIAN_TEXTS : ENGLISH_TEXTS;
}

}  // namespace zorv::platform::windows
