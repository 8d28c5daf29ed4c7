; The launcher's Windows installer: per user, without administrator rights.
;
;   makensis -DVERSION=0.4.9 -DPROGRAM=zorv-launcher.exe -DLOADER=WebView2Loader.dll \
;            -DICON=zorv-launcher.ico -DNOTIFICATION_ICON=zorv-launcher-256.png \
;            -DOUTFILE=setup.exe [-DSIGN=COMMAND] zorv-launcher.nsi
;
; With SIGN, a command that Authenticode-signs the file named after it, the uninstaller is signed
; as it is written into the installer and the installer once it is complete.
;
; Command line of the installer:
;   (nothing)   shows its progress; asks before replacing a newer version; starts the launcher
;   /passive    shows its progress only, asks nothing, starts the launcher when done
;               (the launcher's self-update runs it this way)
;   /S          shows and asks nothing, and does not start the launcher
; The launcher is started with --after-install: run as administrator, the installer would pass its
; rights on, and the launcher then hands its start to the desktop's shell, which starts it as the
; signed-in user.
; Exit status: 0 installed; 2 cancelled; 3 a newer version is installed and was kept.
;
; The installer and the uninstaller close a running launcher before they write or remove files.
; They use no plugin: every file a release extracts is signed, and NSIS's plugins are not.

Unicode true
Target amd64-unicode
RequestExecutionLevel user
SetCompressor /SOLID lzma
ManifestSupportedOS all
; Sharp text on a scaled display.
ManifestDPIAware true
; The files keep no build time: the same files make the same installer.
SetDateSave off

!ifdef SIGN
  !uninstfinalize '${SIGN} "%1"' = 0
  !finalize '${SIGN} "%1"' = 0
!endif

!include LogicLib.nsh
!include FileFunc.nsh
!include WordFunc.nsh
!include WinMessages.nsh

!define PRODUCT "ZORV HOLD"
!define PUBLISHER "zorvhold"
!define APP_ID "mn.zorvhold.launcher"
!define PROGRAM_FILE "zorv-launcher.exe"
!define LOADER_FILE "WebView2Loader.dll"
!define UNINSTALLER "uninstall.exe"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"
!define DESKTOP_SHORTCUT "$DESKTOP\${PRODUCT}.lnk"
; The launcher's own data: the web view's profile with the sign-in and the settings.
!define DATA_DIR "$LOCALAPPDATA\${APP_ID}"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\zorv-launcher"
!define EXIT_CANCELLED 2
!define EXIT_NEWER_INSTALLED 3

Name "${PRODUCT}"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
InstallDir "$LOCALAPPDATA\Programs\zorv-launcher"
ShowInstDetails nevershow
ShowUninstDetails nevershow
AllowSkipFiles off

Page instfiles
UninstPage instfiles

; ---- The installer's languages ----
; English and Mongolian. Windows' display language chooses, for the installer as for the
; uninstaller: Mongolian where it is Mongolian, English otherwise (the first language loaded).
LoadLanguageFile "${NSISDIR}\Contrib\Language files\English.nlf"
LoadLanguageFile "${NSISDIR}\Contrib\Language files\Mongolian.nlf"
; NSIS's Mongolian language file writes the close button in Latin letters ("&Xaax").
LangString ^CloseBtn ${LANG_MONGOLIAN} "&Хаах"

LangString RuntimeNote ${LANG_ENGLISH} \
  "${PRODUCT} needs the Microsoft Edge WebView2 Runtime, which this computer does not have yet.$\r$\n$\r$\n${PRODUCT} will offer to set it up when it first starts."
LangString RuntimeNote ${LANG_MONGOLIAN} \
  "${PRODUCT}-д Microsoft Edge WebView2 Runtime хэрэгтэй боловч энэ компьютерт одоогоор алга байна.$\r$\n$\r$\n${PRODUCT} анх эхлэхдээ үүнийг суулгахыг санал болгоно."
; $0: the version installed.
LangString ReplaceNewer ${LANG_ENGLISH} \
  "${PRODUCT} $0 is installed, which is newer than ${VERSION}.$\r$\nReplace it with ${VERSION}?"
LangString ReplaceNewer ${LANG_MONGOLIAN} \
  "${PRODUCT}-ийн $0 хувилбар суусан байгаа нь ${VERSION}-аас шинэ.$\r$\nҮүнийг ${VERSION} хувилбараар солих уу?"
LangString Closing ${LANG_ENGLISH} "Closing the running ${PRODUCT}"
LangString Closing ${LANG_MONGOLIAN} "Ажиллаж буй ${PRODUCT}-г хааж байна"
LangString StillRunning ${LANG_ENGLISH} \
  "${PRODUCT} is still running and did not close.$\r$\nClose it, then choose Retry."
LangString StillRunning ${LANG_MONGOLIAN} \
  "${PRODUCT} ажилласаар байгаа бөгөөд хаагдсангүй.$\r$\nҮүнийг хаагаад дахин оролдоно уу."
LangString DesktopQuestion ${LANG_ENGLISH} "Put a shortcut to ${PRODUCT} on the desktop?"
LangString DesktopQuestion ${LANG_MONGOLIAN} "${PRODUCT}-ийн товчлолыг ширээний дэлгэц дээр тавих уу?"
; The shortcuts' description, which Windows shows as their tooltip.
LangString ShortcutDescription ${LANG_ENGLISH} "The ${PRODUCT} launcher for The Isle"
LangString ShortcutDescription ${LANG_MONGOLIAN} "The Isle тоглоомын ${PRODUCT} лаунчер"
LangString DataQuestion ${LANG_ENGLISH} \
  "Also remove your ${PRODUCT} data (sign-in and settings) from this computer?"
LangString DataQuestion ${LANG_MONGOLIAN} \
  "Таны ${PRODUCT}-ийн өгөгдлийг (нэвтрэлт, тохиргоо) энэ компьютерээс мөн устгах уу?"
; ---- End of the installer's languages ----

Var Passive

Function .onInit
  SetShellVarContext current
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/passive" $1
  ${IfNot} ${Errors}
    StrCpy $Passive 1
    SetAutoClose true
  ${EndIf}
  Call KeepNewerVersion
  Call NoteMissingRuntime
FunctionEnd

; Microsoft's WebView2 Runtime, which the launcher needs, is registered by its version (pv) under
; its client key, machine-wide (32-bit view) or for the user. Without it the installation goes on:
; the launcher offers to install it at its first start. Unattended, nobody is told.
!define WEBVIEW2_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
Function NoteMissingRuntime
  ReadRegStr $0 HKLM "SOFTWARE\WOW6432Node\${WEBVIEW2_CLIENT}" "pv"
  ${If} $0 != ""
  ${AndIf} $0 != "0.0.0.0"
    Return
  ${EndIf}
  ReadRegStr $0 HKCU "Software\${WEBVIEW2_CLIENT}" "pv"
  ${If} $0 != ""
  ${AndIf} $0 != "0.0.0.0"
    Return
  ${EndIf}
  ${If} $Passive == 1
    Return
  ${EndIf}
  MessageBox MB_OK|MB_ICONINFORMATION "$(RuntimeNote)" /SD IDOK
FunctionEnd

; An older version never replaces a newer one unattended; attended, the user decides.
Function KeepNewerVersion
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "DisplayVersion"
  ${If} $0 == ""
    Return
  ${EndIf}
  ${VersionCompare} $0 "${VERSION}" $1
  ${If} $1 != 1
    Return
  ${EndIf}
  ${If} ${Silent}
  ${OrIf} $Passive == 1
    SetErrorLevel ${EXIT_NEWER_INSTALLED}
    Quit
  ${EndIf}
  MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 "$(ReplaceNewer)" IDYES keep_going
  SetErrorLevel ${EXIT_NEWER_INSTALLED}
  Quit
  keep_going:
FunctionEnd

; A launcher that has just started this installer for its update may still be closing, and a
; running program's file cannot be replaced: wait for it up to about ten seconds.
Function WaitForProgramFile
  ${IfNot} ${FileExists} "$INSTDIR\${PROGRAM_FILE}"
    Return
  ${EndIf}
  StrCpy $1 0
  ${Do}
    ClearErrors
    FileOpen $0 "$INSTDIR\${PROGRAM_FILE}" a
    ${IfNot} ${Errors}
      FileClose $0
      Return
    ${EndIf}
    IntOp $1 $1 + 1
    ${If} $1 >= 50
      Return
    ${EndIf}
    Sleep 200
  ${Loop}
FunctionEnd

; The class of the launcher's window (host/src/platform/windows/main_window.cpp), and how long a
; launcher asked to close may take: it writes the page's storage before it ends.
!define WINDOW_CLASS "ZorvHoldLauncherWindow"
!define CLOSE_WAIT_ROUNDS 50 ; of 200 ms
!define CLOSE_ROUNDS 10

; Closes every running launcher, as the player closes it (WM_CLOSE), so that it writes the page's
; storage and its program file is free: its window stays until the launcher has done so. One whose
; window is still there after ten seconds is stuck: attended, the user is asked to close it and
; retry, or cancels; unattended (the self-update, /S) nobody can answer, and the user's launchers
; are ended by force (taskkill), which loses at most their last second of storage where the
; alternative is an update that fails on the running program file.
!macro CLOSE_RUNNING_LAUNCHER UN
Function ${UN}CloseRunningLauncher
  StrCpy $R0 0
  ${Do}
    FindWindow $0 "${WINDOW_CLASS}"
    ${If} $0 == 0
    ${OrIf} $R0 >= ${CLOSE_ROUNDS}
      Return
    ${EndIf}
    IntOp $R0 $R0 + 1
    DetailPrint "$(Closing)"
    SendMessage $0 ${WM_CLOSE} 0 0 /TIMEOUT=2000
    retry:
    StrCpy $1 0
    ${DoWhile} $1 < ${CLOSE_WAIT_ROUNDS}
      IsWindow $0 0 closed
      Sleep 200
      IntOp $1 $1 + 1
    ${Loop}
    ${If} ${Silent}
    ${OrIf} $Passive == 1
      ExecWait '"$SYSDIR\taskkill.exe" /F /IM ${PROGRAM_FILE}'
      Sleep 1000
    ${Else}
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(StillRunning)" IDRETRY retry
      SetErrorLevel ${EXIT_CANCELLED}
      Quit
    ${EndIf}
    closed:
  ${Loop}
FunctionEnd
!macroend
!insertmacro CLOSE_RUNNING_LAUNCHER ""
!insertmacro CLOSE_RUNNING_LAUNCHER "un."

; The first sections of the installer and of the uninstaller: nothing is written or removed
; while a launcher runs.
Section "-CloseRunningLauncher"
  Call CloseRunningLauncher
SectionEnd

Section "-un.CloseRunningLauncher"
  Call un.CloseRunningLauncher
SectionEnd

; ---- Notifications under the launcher's name ----
; Windows titles the launcher's notifications, and shows its icon on them, by the registration of
; its application id, for every way the launcher is started. The icon is a picture file, placed
; beside the program, since the registration takes no icon inside a program.
!define APP_ID_KEY "Software\Classes\AppUserModelId\${APP_ID}"
!define NOTIFICATION_ICON_FILE "zorv-launcher.png"

Section "-Notifications"
  SetOutPath "$INSTDIR"
  File "/oname=${NOTIFICATION_ICON_FILE}" "${NOTIFICATION_ICON}"
  WriteRegExpandStr HKCU "${APP_ID_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegExpandStr HKCU "${APP_ID_KEY}" "IconUri" "$INSTDIR\${NOTIFICATION_ICON_FILE}"
SectionEnd

; Before the folder itself goes.
Section "-un.Notifications"
  DeleteRegKey HKCU "${APP_ID_KEY}"
  Delete "$INSTDIR\${NOTIFICATION_ICON_FILE}"
SectionEnd
; ---- End of notifications ----

; A shortcut at LINK that starts the launcher, described in the installer's language.
!macro LAUNCHER_SHORTCUT LINK
  CreateShortCut "${LINK}" "$INSTDIR\${PROGRAM_FILE}" "" "" "" SW_SHOWNORMAL "" "$(ShortcutDescription)"
!macroend

Section
  SetOutPath "$INSTDIR"
  Call WaitForProgramFile
  File "/oname=${PROGRAM_FILE}" "${PROGRAM}"
  ; The WebView2 runtime's loader, which the launcher loads from its own folder.
  File "/oname=${LOADER_FILE}" "${LOADER}"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  ; The launcher gives the shortcut its application id itself, at its first start.
  !insertmacro LAUNCHER_SHORTCUT "${SHORTCUT}"
  Call OfferDesktopShortcut

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM_FILE},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  Call InstalledKilobytes
  Pop $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; Attended, the user chooses; an existing one (an earlier install's) is kept pointing here.
Function OfferDesktopShortcut
  ${If} ${FileExists} "${DESKTOP_SHORTCUT}"
    !insertmacro LAUNCHER_SHORTCUT "${DESKTOP_SHORTCUT}"
    Return
  ${EndIf}
  ${If} $Passive == 1
    Return
  ${EndIf}
  MessageBox MB_YESNO|MB_ICONQUESTION "$(DesktopQuestion)" /SD IDNO IDNO done
  !insertmacro LAUNCHER_SHORTCUT "${DESKTOP_SHORTCUT}"
  done:
FunctionEnd

; The size of what the installer put in the folder, in kilobytes, for "Apps & features"; summed
; file by file (FileFunc's GetSize would bring the System plugin).
Function InstalledKilobytes
  StrCpy $1 0
  FindFirst $2 $3 "$INSTDIR\*"
  ${DoWhile} $3 != ""
    ClearErrors
    FileOpen $4 "$INSTDIR\$3" r
    ${IfNot} ${Errors}
      FileSeek $4 0 END $5
      FileClose $4
      IntOp $5 $5 + 1023
      IntOp $5 $5 / 1024
      IntOp $1 $1 + $5
    ${EndIf}
    FindNext $2 $3
  ${Loop}
  FindClose $2
  Push $1
FunctionEnd

Function .onInstSuccess
  ${IfNot} ${Silent}
    Exec '"$INSTDIR\${PROGRAM_FILE}" --after-install'
  ${EndIf}
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

; Removes what the installer put in place. The player's own data (sign-in, settings) stays unless
; they choose otherwise; unattended it always stays.
Section "Uninstall"
  MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 "$(DataQuestion)" /SD IDNO IDNO keep_data
  RMDir /r "${DATA_DIR}"
  keep_data:
  Delete "$INSTDIR\${PROGRAM_FILE}"
  Delete "$INSTDIR\${LOADER_FILE}"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  Delete "${SHORTCUT}"
  Delete "${DESKTOP_SHORTCUT}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
