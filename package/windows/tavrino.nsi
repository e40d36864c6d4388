; make package ARCH=win64: Tavrino's installer for 64-bit Windows, made with NSIS by
; scripts/build-package-win64, which deploys the files and names each in FILES (install-files.nsh,
; uninstall-files.nsh).
; Defines: VERSION, FILES, SIZE_KB (the files' size, for the installed apps list), OUTFILE; ICON.
;
; Per machine, as a program under Program Files is: it asks for an administrator. Silent with /S,
; into another folder with /D=C:\Some\Folder (the last argument, unquoted). It gives a Start menu
; entry, "Open with Tavrino" on a folder's menu in Explorer, and an uninstaller that the installed
; apps list shows, which removes all of it again.

Unicode true
; A 64-bit installer for a 64-bit program: it sees the 64-bit Program Files and registry as they
; are, and it runs where there is no 32-bit Windows at all (Wine without wow64).
Target amd64-unicode
SetCompressor /SOLID lzma

!define PRODUCT "Tavrino"
!define PUBLISHER "The Tavrino developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tavrino"
; A folder's own menu, and the menu of a folder's background (inside it, on no file).
!define FOLDER_MENU "Software\Classes\Directory\shell\Tavrino"
!define BACKGROUND_MENU "Software\Classes\Directory\Background\shell\Tavrino"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
; Installed again, it goes where it was.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
ManifestDPIAware true

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} Setup"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}, MIT License"

!include "MUI2.nsh"
!ifdef ICON
  !define MUI_ICON "${ICON}"
  !define MUI_UNICON "${ICON}"
!endif
!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
  SetRegView 64
  ; The Start menu entry is every user's.
  SetShellVarContext all
FunctionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Section "Tavrino"
  !include "${FILES}/install-files.nsh"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; Started from the Start menu it plays the sounds of the user's own folder, as the Linux menu's
  ; entry plays those of the home folder: the shortcut starts it in %USERPROFILE%, which Windows
  ; reads when the shortcut is opened, for whoever opens it (the shortcut takes $OUTDIR as its
  ; working folder).
  StrCpy $OUTDIR "%USERPROFILE%"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\tavrino.exe" "" "$INSTDIR\tavrino.exe" 0 \
    SW_SHOWNORMAL "" "Play a sound file for each code a serial device sends"
  SetOutPath "$INSTDIR"

  ; "Open with Tavrino" on a folder, and inside one: Tavrino plays that folder's sounds.
  WriteRegStr HKLM "${FOLDER_MENU}" "" "Open with Tavrino"
  WriteRegStr HKLM "${FOLDER_MENU}" "Icon" '"$INSTDIR\tavrino.exe",0'
  WriteRegStr HKLM "${FOLDER_MENU}\command" "" '"$INSTDIR\tavrino.exe" "%V"'
  WriteRegStr HKLM "${BACKGROUND_MENU}" "" "Open with Tavrino"
  WriteRegStr HKLM "${BACKGROUND_MENU}" "Icon" '"$INSTDIR\tavrino.exe",0'
  WriteRegStr HKLM "${BACKGROUND_MENU}\command" "" '"$INSTDIR\tavrino.exe" "%V"'

  ; What the installed apps list shows, and how it removes Tavrino.
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\tavrino.exe",0'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
SectionEnd

Section "Uninstall"
  ; Each file the installer put there, by name; a folder goes only once it is empty, so what a
  ; user put in it stays.
  !include "${FILES}/uninstall-files.nsh"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegKey HKLM "${FOLDER_MENU}"
  DeleteRegKey HKLM "${BACKGROUND_MENU}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
