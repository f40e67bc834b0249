; Installer of Tarnwick for 64-bit Windows, per user and without administrator rights.
;
;   makensis -DSTAGE=folder -DVERSION=4.2 -DOUTFILE=dist/tarnwick-4.2-setup.exe scripts/windows/tarnwick.nsi
;
; STAGE is the folder deploy_windows (deploy.sh) filled. The program goes to
; %LOCALAPPDATA%\Programs\Tarnwick; the shop's data lives apart in %LOCALAPPDATA%\Tarnwick and is
; never touched here: the uninstaller deletes exactly the files this installer put down (a list made
; from STAGE when the installer is built), the shortcuts and the uninstall entry.

; The program is 64-bit only, so is its installer (it then sees the 64-bit registry and folders).
Target amd64-unicode
Unicode true
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!ifndef STAGE
  !error "STAGE is not defined: makensis -DSTAGE=folder -DVERSION=x.y -DOUTFILE=setup.exe"
!endif
!ifndef VERSION
  !error "VERSION is not defined"
!endif
!ifndef OUTFILE
  !error "OUTFILE is not defined"
!endif

!define APPNAME "Tarnwick 租书店"
!define PUBLISHER "Tarnwick"
!define EXE "tarnwick.exe"
!define ICON "tarnwick.ico"
!define UNINSTALLER "uninstall.exe"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarnwick"
!define SHORTCUT "$SMPROGRAMS\${APPNAME}.lnk"
!define DESKTOP_SHORTCUT "$DESKTOP\${APPNAME}.lnk"

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"

Name "${APPNAME}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Tarnwick"
InstallDirRegKey HKCU "${UNINST_KEY}" "InstallLocation"
BrandingText "Tarnwick ${VERSION}"
ShowInstDetails hide
ShowUninstDetails hide

; The file version needs four numbers: 4.2 becomes 4.2.0.0.
!searchparse /noerrors "${VERSION}.0.0.0" "" V_MAJOR "." V_MINOR "." V_PATCH "." V_BUILD "."
VIProductVersion "${V_MAJOR}.${V_MINOR}.${V_PATCH}.${V_BUILD}"

; ------------------------------------------------------------------ what STAGE holds
; Every file and folder of STAGE, as !insertmacro lines for the uninstaller, deepest folders first.
; (makensis on Linux turns each backslash of a !system command into a slash, hence none there.)
!tempfile STAGE_FILES
!tempfile STAGE_FOLDERS
!if ! /FileExists "${STAGE}/${EXE}"
  !error "${STAGE} holds no ${EXE}: fill it with deploy_windows (scripts/windows/deploy.sh) first"
!endif
!if ! /FileExists "${STAGE}/${ICON}"
  !error "${STAGE} holds no ${ICON}"
!endif
!system `cd "${STAGE}" && find . -mindepth 1 -type f | sed -e 's|^[.]/||' -e 's|.*|!insertmacro TW_DELETE_FILE "&"|' | LC_ALL=C sort >"${STAGE_FILES}"` = 0
!system `cd "${STAGE}" && find . -mindepth 1 -type d | sed -e 's|^[.]/||' -e 's|.*|!insertmacro TW_DELETE_FOLDER "&"|' | LC_ALL=C sort -r >"${STAGE_FOLDERS}"` = 0

!macro TW_DELETE_FILE REL
  !searchreplace TW_REL "${REL}" "/" "\"
  Delete "$INSTDIR\${TW_REL}"
  !undef TW_REL
!macroend
!macro TW_DELETE_FOLDER REL
  !searchreplace TW_REL "${REL}" "/" "\"
  RMDir "$INSTDIR\${TW_REL}"
  !undef TW_REL
!macroend

; ------------------------------------------------------------------ pages
!define MUI_ICON "${STAGE}/${ICON}"
!define MUI_UNICON "${STAGE}/${ICON}"
!define MUI_ABORTWARNING

!define MUI_WELCOMEPAGE_TEXT "本向导将在这台电脑上为当前用户安装 ${APPNAME} ${VERSION}，不需要管理员权限。$\r$\n$\r$\n程序的数据（书目、会员、租借记录和备份）单独保存在 $LOCALAPPDATA\Tarnwick，重新安装或升级都不会改动这些数据。$\r$\n$\r$\n如果程序正在运行，请先关闭。点击“下一步”继续。"
!insertmacro MUI_PAGE_WELCOME
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE CheckNotRunningPage
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!define MUI_FINISHPAGE_RUN_TEXT "启动 ${APPNAME}"
!insertmacro MUI_PAGE_FINISH

!define MUI_UNCONFIRMPAGE_TEXT_TOP "将从这台电脑上卸载 ${APPNAME} 的程序文件、开始菜单和桌面快捷方式。$\r$\n$\r$\n您的数据（书目、会员、租借记录、设置和备份）保存在 $LOCALAPPDATA\Tarnwick，卸载时不会删除。如需彻底清除，请在另行备份后手动删除该文件夹。"
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "SimpChinese"

VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductName" "${APPNAME}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileDescription" "${APPNAME} 安装程序"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "LegalCopyright" "© Tarnwick"

; ------------------------------------------------------------------ a running program
; A running program's file cannot be opened for writing: then it is neither replaced nor removed.
!macro TW_NOT_RUNNING UN
Function ${UN}NotRunning
  retry:
  ${IfNot} ${FileExists} "$INSTDIR\${EXE}"
    Return
  ${EndIf}
  ClearErrors
  FileOpen $0 "$INSTDIR\${EXE}" a
  ${If} ${Errors}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${APPNAME} 正在运行。$\r$\n请先关闭程序，再点击“重试”。" /SD IDCANCEL IDRETRY retry
    SetErrorLevel 2
    Abort
  ${EndIf}
  FileClose $0
FunctionEnd
!macroend
!insertmacro TW_NOT_RUNNING ""
!insertmacro TW_NOT_RUNNING "un."

Function CheckNotRunningPage
  Call NotRunning
FunctionEnd

; The data folder is not a place for the program: sets $0 to 1 when $INSTDIR is in it.
Function InDataFolder
  StrLen $1 "$LOCALAPPDATA\Tarnwick\"
  StrCpy $0 "$INSTDIR\" $1
  ${If} $0 == "$LOCALAPPDATA\Tarnwick\"
    StrCpy $0 1
  ${Else}
    StrCpy $0 0
  ${EndIf}
FunctionEnd

Function .onVerifyInstDir
  Call InDataFolder
  ${If} $0 == 1
    Abort
  ${EndIf}
FunctionEnd

Function .onInit
  SetShellVarContext current
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

; ------------------------------------------------------------------ install
Section "${APPNAME}" SecProgram
  SectionIn RO
  Call InDataFolder
  ${If} $0 == 1
    MessageBox MB_OK|MB_ICONSTOP "不能安装到数据文件夹 $LOCALAPPDATA\Tarnwick 中，请另选一个文件夹。" /SD IDOK
    SetErrorLevel 2
    Abort
  ${EndIf}
  Call NotRunning

  ; An earlier version takes its own files away first, so none of them stays behind.
  ${If} ${FileExists} "$INSTDIR\${UNINSTALLER}"
    ExecWait '"$INSTDIR\${UNINSTALLER}" /S _?=$INSTDIR'
    Delete "$INSTDIR\${UNINSTALLER}"
  ${EndIf}

  SetOutPath "$INSTDIR"
  File /r "${STAGE}/*"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  CreateShortCut "${SHORTCUT}" "$INSTDIR\${EXE}" "" "$INSTDIR\${ICON}" 0 SW_SHOWNORMAL "" "${APPNAME}"

  WriteRegStr HKCU "${UNINST_KEY}" "DisplayName" "${APPNAME}"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINST_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\${ICON}"
  WriteRegStr HKCU "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINST_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINST_KEY}" "EstimatedSize" "$0"
SectionEnd

Section "桌面快捷方式" SecDesktop
  CreateShortCut "${DESKTOP_SHORTCUT}" "$INSTDIR\${EXE}" "" "$INSTDIR\${ICON}" 0 SW_SHOWNORMAL "" "${APPNAME}"
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecProgram} "程序文件、开始菜单快捷方式和卸载程序。"
  !insertmacro MUI_DESCRIPTION_TEXT ${SecDesktop} "在桌面上放一个 ${APPNAME} 的快捷方式。"
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; ------------------------------------------------------------------ uninstall
Section "Uninstall"
  Call un.NotRunning

  !include "${STAGE_FILES}"
  !include "${STAGE_FOLDERS}"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"

  Delete "${SHORTCUT}"
  Delete "${DESKTOP_SHORTCUT}"
  DeleteRegKey HKCU "${UNINST_KEY}"
SectionEnd

!delfile "${STAGE_FILES}"
!delfile "${STAGE_FOLDERS}"
