; The Windows installer: the program, its Resources, its message catalogs and
; its version file into the folder given with /D= (Program Files by
; default), a Start-menu entry and an uninstaller registered with Windows.
; Silent with /S, which is how the update's installer batch runs it.
; makensis -DVERSION=… -DSTAGE=<folder with the files> -DOUTFILE=… tracewise.nsi
; A 64-bit installer for the 64-bit program: its registry view and Program
; Files folder are the 64-bit ones.
Target amd64-unicode

!define APP "Tracewise"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP}"

Name "${APP} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${APP}"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
Icon "${STAGE}\Resources\Bitmaps\icon.ico"
UninstallIcon "${STAGE}\Resources\Bitmaps\icon.ico"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Section "Install"
  SetOutPath "$INSTDIR"
  File "${STAGE}\tracewise.exe"
  File "${STAGE}\tracewise.ver"
  File /r "${STAGE}\Resources"
  File /r "${STAGE}\locale"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\${APP}.lnk" "$INSTDIR\tracewise.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${APP}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${APP}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tracewise.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Removes what the installer put there; the user's own settings and drawings
; live elsewhere and stay.
Section "Uninstall"
  Delete "$INSTDIR\tracewise.exe"
  Delete "$INSTDIR\tracewise.ver"
  RMDir /r "$INSTDIR\Resources"
  RMDir /r "$INSTDIR\locale"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${APP}.lnk"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
