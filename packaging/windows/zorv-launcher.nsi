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
; Exit status: 0 installed; 2 cancelled; 3 a newer version is installed and was kept.
;
; The installer and the uninstaller close a running launcher before they write or remove files.

Unicode true
Target amd64-unicode
RequestExecutionLevel user
SetCompressor /SOLID lzma
ManifestSupportedOS all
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
  MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 \
    "${PRODUCT} $0 is installed, which is newer than ${VERSION}.$\r$\nReplace it with ${VERSION}?" IDYES keep_going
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
!define CLOSE_WAIT_MS 10000
!define CLOSE_ROUNDS 10

; Closes every running launcher, as the player closes it (WM_CLOSE), so that it writes the page's
; storage and its program file is free. One that has not ended after ten seconds is stuck:
; attended, the user is asked to close it and retry, or cancels; unattended (the self-update,
; /S) nobody can answer, and it is ended by force, which loses at most its last second of
; storage where the alternative is an update that fails on the running program file.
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
    System::Call 'user32::GetWindowThreadProcessId(p r0, *i 0 r1) i'
    ; SYNCHRONIZE | PROCESS_TERMINATE
    System::Call 'kernel32::OpenProcess(i 0x00100001, i 0, i r1) p .r2'
    DetailPrint "Closing the running ${PRODUCT}"
    SendMessage $0 ${WM_CLOSE} 0 0 /TIMEOUT=2000
    ${If} $2 == 0
      ; The process cannot be waited for: its window going is the sign instead.
      StrCpy $3 0
      ${DoWhile} $3 < 50
        IsWindow $0 0 closed
        Sleep 200
        IntOp $3 $3 + 1
      ${Loop}
      closed:
      ${Continue}
    ${EndIf}
    retry:
    System::Call 'kernel32::WaitForSingleObject(p r2, i ${CLOSE_WAIT_MS}) i .r3'
    ${If} $3 != 0
      ${If} ${Silent}
      ${OrIf} $Passive == 1
        System::Call 'kernel32::TerminateProcess(p r2, i 1) i'
        System::Call 'kernel32::WaitForSingleObject(p r2, i 5000) i'
      ${Else}
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
          "${PRODUCT} is still running and did not close.$\r$\nClose it, then choose Retry." IDRETRY retry
        System::Call 'kernel32::CloseHandle(p r2)'
        SetErrorLevel ${EXIT_CANCELLED}
        Quit
      ${EndIf}
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p r2)'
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

; Gives the shortcut the application's user model id, under which Windows groups the launcher's
; windows and notifications: IShellLinkW, IPersistFile and IPropertyStore through COM.
Function SetShortcutAppId
  System::Call 'ole32::CoInitializeEx(p 0, i 2) i'
  System::Call 'ole32::CoCreateInstance(g "{00021401-0000-0000-C000-000000000046}", p 0, i 1, \
    g "{000214F9-0000-0000-C000-000000000046}", *p .r1) i .r0'
  ${If} $0 != 0
    DetailPrint "No shell link object: $0"
    Return
  ${EndIf}
  System::Call '$1->0(g "{0000010b-0000-0000-C000-000000000046}", *p .r2) i .r0'
  ${If} $0 == 0
    ; IPersistFile::Load, read and write
    System::Call '$2->5(w "${SHORTCUT}", i 2) i .r0'
    System::Call '$1->0(g "{886D8EEB-8CF2-4446-8D02-CDBA1DBDCF99}", *p .r3) i .r0'
    ${If} $0 == 0
      ; PKEY_AppUserModel_ID, and a PROPVARIANT of type VT_LPWSTR holding the id
      System::Call '*(&g16 "{9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}", i 5) p .r4'
      System::Call '*(&w${NSIS_MAX_STRLEN} "${APP_ID}") p .r5'
      System::Call '*(&i2 31, &i2 0, &i2 0, &i2 0, p r5, p 0) p .r6'
      ; IPropertyStore::SetValue and Commit, then IPersistFile::Save
      System::Call '$3->6(p r4, p r6) i .r0'
      System::Call '$3->7() i'
      System::Call '$2->6(w "${SHORTCUT}", i 1) i'
      System::Call '$3->2()'
      System::Free $4
      System::Free $5
      System::Free $6
    ${EndIf}
    System::Call '$2->2()'
  ${EndIf}
  System::Call '$1->2()'
FunctionEnd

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

Section
  SetOutPath "$INSTDIR"
  Call WaitForProgramFile
  File "/oname=${PROGRAM_FILE}" "${PROGRAM}"
  ; The WebView2 runtime's loader, which the launcher loads from its own folder.
  File "/oname=${LOADER_FILE}" "${LOADER}"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  CreateShortCut "${SHORTCUT}" "$INSTDIR\${PROGRAM_FILE}"
  Call SetShortcutAppId

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM_FILE},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Function .onInstSuccess
  ${IfNot} ${Silent}
    Exec '"$INSTDIR\${PROGRAM_FILE}"'
  ${EndIf}
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

; Removes what the installer put in place; the launcher's own data under the user's profile stays.
Section "Uninstall"
  Delete "$INSTDIR\${PROGRAM_FILE}"
  Delete "$INSTDIR\${LOADER_FILE}"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  Delete "${SHORTCUT}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
