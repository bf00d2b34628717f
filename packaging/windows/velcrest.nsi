; Velcrest's installer for Windows x64, for all users of the computer: velcrest.exe,
; velcrest.com for command prompts and velcrest-copy.exe, Velcrest's own copier, which it uses
; where TeraCopy is not installed, with the README and licence in Program Files\Velcrest, a
; Start-menu shortcut, an entry in Apps & features and an uninstaller that removes exactly
; these. Each user's settings (HKCU\Software\Quenmoor\Marlowind) and history
; (%LOCALAPPDATA%\Quenmoor) are theirs: neither is touched. scripts/windows-package builds it:
;
;   makensis -DVERSION=1.0.0.8 -DPROGRAM=velcrest.exe -DCONSOLE=velcrest.com
;            -DCOPIER=velcrest-copy.exe
;            -DREADME=README.txt -DLICENCE=LICENSE.txt -DICON=velcrest.ico -DOUTFILE=setup.exe
;            velcrest.nsi

; A 64-bit installer, as the program is; it writes the 64-bit registry and Program Files.
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true
RequestExecutionLevel admin
; A file in use (a running velcrest.exe) stops the install rather than being passed over.
AllowSkipFiles off

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Velcrest"

Name "Velcrest"
; The pages name the program, not the tool that made the installer.
BrandingText "Velcrest ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Velcrest"
; A new version goes where the last one went.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails show
ShowUninstDetails show

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

VIProductVersion "${VERSION}"
VIFileVersion "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "Velcrest"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "Quenmoor"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "Velcrest Setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "Copyright (c) 2025 Quenmoor"

; Program Files, HKLM and the all-users Start menu need an administrator. Without UAC (or
; with it turned off) a standard user is not asked for one: say so rather than fail halfway.
!macro RequireAdministrator
    SetShellVarContext all
    UserInfo::GetAccountType
    Pop $0
    ${If} $0 != "Admin"
        MessageBox MB_ICONSTOP "Velcrest is installed for all users of this computer: run this as an administrator." /SD IDOK
        SetErrorLevel 740 ; ERROR_ELEVATION_REQUIRED
        Quit
    ${EndIf}
!macroend

Function .onInit
    !insertmacro RequireAdministrator
FunctionEnd

Function un.onInit
    !insertmacro RequireAdministrator
FunctionEnd

Section "Velcrest"
    SectionIn RO
    SetOutPath "$INSTDIR"
    File "/oname=velcrest.exe" "${PROGRAM}"
    File "/oname=velcrest.com" "${CONSOLE}"
    File "/oname=velcrest-copy.exe" "${COPIER}"
    File "/oname=README.txt" "${README}"
    File "/oname=LICENSE.txt" "${LICENCE}"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\Velcrest.lnk" "$INSTDIR\velcrest.exe"

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Velcrest"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Quenmoor"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\velcrest.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; Only what the installer put there goes, and the folder only when that leaves it empty: it
; may have been chosen with files of the user's own in it.
; A running Velcrest keeps its program file: stop before anything else is gone, so that the
; entry in Apps & features stays to try again.
!macro RemoveUnlessRunning FILE
    Delete "$INSTDIR\${FILE}"
    ${If} ${FileExists} "$INSTDIR\${FILE}"
        MessageBox MB_ICONSTOP "Velcrest is running: close it, then uninstall again." /SD IDOK
        SetErrorLevel 5 ; ERROR_ACCESS_DENIED
        Abort
    ${EndIf}
!macroend

Section "Uninstall"
    !insertmacro RemoveUnlessRunning velcrest.exe
    !insertmacro RemoveUnlessRunning velcrest.com
    !insertmacro RemoveUnlessRunning velcrest-copy.exe
    Delete "$SMPROGRAMS\Velcrest.lnk"
    Delete "$INSTDIR\README.txt"
    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
