; An NSIS installer of the demo Zelcor product that does its work through
; varuzav.dll, called with the System plug-in (cdecl: every call ends in ?c).
;
;   makensis -NOCD -DBIN=<32-bit bin folder> [-DOUTFILE=zelcor-setup.exe] zelcor.nsi
;   (-NOCD: a relative BIN is taken from the folder makensis runs in)
;
; Silent install:   zelcor-setup.exe /S [/GROUP=name] [/ACCOUNT=domain\user
;                   /PASSWORDFILE=file] /D=C:\Zelcor
; Silent uninstall: uninstall.exe /S (it runs from a copy in the temporary
;                   folder and removes itself and the folder)
;
; Every library call's result is checked; a failure shows the library's own
; error text (varuzav_get_error_string) and stops.

Unicode true
!include LogicLib.nsh
!include FileFunc.nsh
!include x64.nsh

!ifndef BIN
  !error "give the 32-bit build's bin folder: makensis -NOCD -DBIN=build/x86/bin examples/nsis/zelcor.nsi"
!endif
!ifndef OUTFILE
  !define OUTFILE "zelcor-setup.exe"
!endif
!define VERSION "7.1.1.2"
!define ROOTKEY "Software\Orvent\Zelcor\CurrentVersion"
!define UNINSTKEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Zelcor"
; Rows of the named parameter table.
!define PARAM_PRODUCT_HOME 8
!define PARAM_HOST_DATA 16
!define PARAM_ZELCOR_GROUP_NAME 13
!define HKLM_HANDLE 0x80000002
!define HKCU_HANDLE 0x80000001

Name "Zelcor ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES\Orvent\Zelcor"
RequestExecutionLevel admin
ShowInstDetails show

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Var group
Var account
Var passfile

; ---------------------------------------------------------------------------
; Error reporting: $0 holds the code, the argument says what failed.
!macro VZ_FAIL WHAT
  System::Call 'varuzav::varuzav_get_error_string(m .r9, i ${NSIS_MAX_STRLEN}, i r0) p ?c'
  DetailPrint "${WHAT} failed: $9"
  MessageBox MB_OK|MB_ICONSTOP "${WHAT} failed:$\r$\n$9" /SD IDOK
  SetErrorLevel 2
  Abort
!macroend
!define VZ_FAIL "!insertmacro VZ_FAIL"

; The library goes into the plug-ins folder (NSIS removes it at the end) and
; is loaded once by its full path: NSIS restricts the DLL search to the
; system directory, so a plain 'varuzav::' would not find it there. Once it
; is loaded, System::Call 'varuzav::...' finds the loaded module by name.
!macro VZ_EXTRACT
  InitPluginsDir
  SetOutPath $PLUGINSDIR
  File "${BIN}\varuzav.dll"
  File /nonfatal "${BIN}\liborventks.dll"
  System::Call 'kernel32::LoadLibraryW(w "$PLUGINSDIR\varuzav.dll") p .r8 ?e'
  Pop $9
  ${If} $8 == 0
    MessageBox MB_OK|MB_ICONSTOP "varuzav.dll cannot be loaded (error $9)." /SD IDOK
    SetErrorLevel 2
    Abort
  ${EndIf}
!macroend

; The library stays loaded between calls (its caches are per process); it is
; freed once at the end so that NSIS can delete the plug-ins folder.
!macro VZ_UNLOAD
  System::Call 'kernel32::GetModuleHandleW(w "varuzav.dll") p .r8'
  ${If} $8 != 0
    System::Call 'kernel32::FreeLibrary(p r8)'
  ${EndIf}
!macroend

Function .onInit
  !insertmacro VZ_EXTRACT
  ${GetParameters} $R0
  ${GetOptions} $R0 "/GROUP=" $group
  ${If} $group == ""
    StrCpy $group "Administrators"
  ${EndIf}
  ${GetOptions} $R0 "/ACCOUNT=" $account
  ${GetOptions} $R0 "/PASSWORDFILE=" $passfile

  ; Only an administrator can install services, groups and access lists.
  System::Call 'varuzav::varuzav_is_administrator() i .r0 ?c'
  ${If} $0 != 1
    MessageBox MB_OK|MB_ICONSTOP "Zelcor must be installed by an administrator." /SD IDOK
    SetErrorLevel 5
    Abort
  ${EndIf}

  ; 1: this version is newer (or nothing is recorded), 0: the same, -1: a
  ; newer version is installed.
  System::Call 'varuzav::varuzav_compare_major_version() i .r0 ?c'
  ${If} $0 == -1
    MessageBox MB_OK|MB_ICONSTOP "A newer version of Zelcor is installed; this installer (${VERSION}) stops." /SD IDOK
    SetErrorLevel 3
    Abort
  ${EndIf}
FunctionEnd

Section "Zelcor" SecMain
  ; The payload goes to a staging folder first, so that its size can be
  ; measured with the library and checked against the target's free space.
  SetOutPath "$PLUGINSDIR\payload"
  File "${BIN}\varuzav.dll"
  File /nonfatal "${BIN}\liborventks.dll"
  File /nonfatal "${BIN}\zcadmin.exe"
  File /nonfatal "${BIN}\testsvc.exe"
  File /nonfatal "${BIN}\zcdoc.dll"
  ; The library's own resource modules only: the build's bin folder also
  ; holds resource modules that the tests make.
  SetOutPath "$PLUGINSDIR\payload\resdll"
  File /nonfatal "${BIN}\resdll\varuzav_*.rsc"
  ; The programs of the product's services (the table's bin\ rows).
  SetOutPath "$PLUGINSDIR\payload\bin"
  File "${BIN}\bin\brkd_server.exe"
  File "${BIN}\bin\vozirov.exe"
  File "${BIN}\bin\zccredmgr.exe"
  SetOutPath $PLUGINSDIR

  ; Size of the payload (bytes, or -1) and its text.
  System::Call 'varuzav::varuzav_sizedir_recurse(m "$PLUGINSDIR\payload") i .r1 ?c'
  ${If} $1 == -1
    StrCpy $0 13
    ${VZ_FAIL} "Measuring the payload"
  ${EndIf}
  System::Call 'varuzav::varuzav_formatsize(i r1, i 0, m .r2) i .r0 ?c'
  DetailPrint "Payload: $2"

  ; Free space for this user on the target's volume, as two 32-bit halves.
  CreateDirectory "$INSTDIR"
  System::Call 'varuzav::varuzav_diskspace(m "$INSTDIR", *i .r3, *i .r4) i .r0 ?c'
  ${If} $0 != 1
    System::Call 'kernel32::GetLastError() i .r0'
    ${VZ_FAIL} "Reading the free disk space"
  ${EndIf}
  System::Call 'varuzav::varuzav_formatsize(i r3, i r4, m .r5) i .r0 ?c'
  DetailPrint "Free on the target volume: $5"
  ; free < needed?
  System::Call 'varuzav::varuzav_lrgelessthan(i r3, i r4, i r1, i 0) i .r0 ?c'
  ${If} $0 == 1
    StrCpy $0 112
    ${VZ_FAIL} "Checking the disk space ($2 needed, $5 free)"
  ${EndIf}

  ; The files.
  CopyFiles /SILENT "$PLUGINSDIR\payload\*.*" "$INSTDIR"
  CreateDirectory "$INSTDIR\var"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The product root and the parameters the product's programs read.
  System::Call 'varuzav::ntregy_set_param(i ${PARAM_PRODUCT_HOME}, m "$INSTDIR", p 0) i .r0 ?c'
  ${If} $0 != 0
    ${VZ_FAIL} "Writing ProductHome"
  ${EndIf}
  System::Call 'varuzav::ntregy_set_param(i ${PARAM_HOST_DATA}, m "$INSTDIR", p 0) i .r0 ?c'
  ${If} $0 != 0
    ${VZ_FAIL} "Writing HostData"
  ${EndIf}
  System::Call 'varuzav::varuzav_save_major_version() i .r0 ?c'
  ${If} $0 != 0
    ${VZ_FAIL} "Recording the version"
  ${EndIf}

  ; The password test of the service account, when one is given: testsvc.exe
  ; runs as a transient service under the account and reports membership of
  ; the product group. The password comes from a file, never the command line.
  ${If} $account != ""
    ${If} $passfile == ""
      StrCpy $0 87
      ${VZ_FAIL} "The password test (no /PASSWORDFILE)"
    ${EndIf}
    FileOpen $6 $passfile r
    FileRead $6 $7
    FileClose $6
    ; the line without its end
    StrCpy $8 $7 1 -1
    ${If} $8 == "$\n"
      StrCpy $7 $7 -1
    ${EndIf}
    StrCpy $8 $7 1 -1
    ${If} $8 == "$\r"
      StrCpy $7 $7 -1
    ${EndIf}
    System::Call 'varuzav::varuzav_verify_user_password(m "$INSTDIR", m "$account", m "$group", m r7) i .r0 ?c'
    ${If} $0 != 0
      StrCpy $7 ""
      ${VZ_FAIL} "The password test of $account"
    ${EndIf}
    DetailPrint "The service account $account is in $group"
  ${EndIf}

  ; The product group's name, which the product's programs (and the doctor)
  ; read, and its full access on the installed tree and the product key.
  System::Call 'varuzav::ntregy_set_param(i ${PARAM_ZELCOR_GROUP_NAME}, m "$group", p 0) i .r0 ?c'
  ${If} $0 != 0
    StrCpy $7 ""
    ${VZ_FAIL} "Writing ZelcorGroupName"
  ${EndIf}
  System::Call 'varuzav::varuzav_group_access(m "$INSTDIR", m "$group") i .r0 ?c'
  ${If} $0 != 0
    StrCpy $7 ""
    ${VZ_FAIL} "Granting $group access to $INSTDIR"
  ${EndIf}
  System::Call 'varuzav::varuzav_rgy_group_access(p ${HKLM_HANDLE}, m "${ROOTKEY}", m "$group") i .r0 ?c'
  ${If} $0 != 0
    StrCpy $7 ""
    ${VZ_FAIL} "Granting $group access to the product key"
  ${EndIf}
  ; The per-user root beside the machine's (the user's settings); removed by
  ; the uninstaller only when this install made it.
  System::Call 'advapi32::RegCreateKeyExW(p ${HKCU_HANDLE}, w "${ROOTKEY}", i 0, p 0, i 0, i 0x20019, p 0, *p .r1, *i .r2) i .r0'
  ${If} $0 == 0
    System::Call 'advapi32::RegCloseKey(p r1)'
    ${If} $2 == 1
      WriteRegDWORD HKLM "${UNINSTKEY}" "ZelcorUserKeyMade" 1
    ${EndIf}
  ${EndIf}
  ; The shared memory's backing files go below HostData.
  CreateDirectory "$INSTDIR\var\cache"

  ; The product's services, registered (not started): the broker (under the
  ; service account when one is given, else LocalSystem), the lock manager,
  ; the file-system driver of this platform and the credentials manager. A
  ; service that exists is left as it is; the ones made here are recorded
  ; for the uninstaller.
  System::Call 'varuzav::nt_osinfo() i .r1 ?c'
  StrCpy $R3 3
  ${If} $1 == 512
    StrCpy $R3 2
  ${EndIf}
  ${For} $R2 0 4
    ${If} $R2 == 2
    ${OrIf} $R2 == 3
      ${IfThen} $R2 != $R3 ${|} ${Continue} ${|}
      ; The driver is registered only when its file is on the machine: no
      ; service without its program.
      ${DisableX64FSRedirection}
      StrCpy $4 "$WINDIR\system32\drivers\lyfs50.sys"
      ${IfThen} $R2 == 2 ${|} StrCpy $4 "$WINDIR\system32\drivers\lyfs40.sys" ${|}
      ${If} ${FileExists} $4
        StrCpy $4 1
      ${Else}
        StrCpy $4 0
      ${EndIf}
      ${EnableX64FSRedirection}
      ${If} $4 == 0
        DetailPrint "Service row $R2: no driver file on this machine, not registered"
        ${Continue}
      ${EndIf}
    ${EndIf}
    System::Call 'varuzav::varuzav_query_svc_acct(i R2, m .r5, i ${NSIS_MAX_STRLEN}, *i .r6) i .r0 ?c'
    ${If} $0 == 1
      DetailPrint "Service row $R2 exists already (runs as $5): left as it is"
      ${Continue}
    ${EndIf}
    ${If} $R2 == 0
    ${AndIf} $account != ""
      System::Call 'varuzav::varuzav_install_service(i R2, m "$INSTDIR", m "$account", m r7, *i .r6) i .r0 ?c'
    ${Else}
      System::Call 'varuzav::varuzav_install_service(i R2, m "$INSTDIR", p 0, p 0, *i .r6) i .r0 ?c'
    ${EndIf}
    ${If} $0 != 1
      StrCpy $0 $6
      StrCpy $7 ""
      ${VZ_FAIL} "Installing the service of row $R2"
    ${EndIf}
    WriteRegDWORD HKLM "${UNINSTKEY}" "ZelcorServiceRow$R2" 1
    DetailPrint "Service row $R2 installed"
  ${Next}
  ; The program services started, in the table's order (zccredmgr after the
  ; driver it depends on, when there is one).
  ${For} $R2 0 4
    ReadRegDWORD $1 HKLM "${UNINSTKEY}" "ZelcorServiceRow$R2"
    ${If} $1 == 1
    ${AndIf} $R2 != 2
    ${AndIf} $R2 != 3
      ${If} $R2 == 0
        StrCpy $5 Brkd
      ${ElseIf} $R2 == 1
        StrCpy $5 VoziRov
      ${Else}
        StrCpy $5 zccredmgr
      ${EndIf}
      ExecWait '"$SYSDIR\sc.exe" start $5' $1
      System::Call 'varuzav::varuzav_wait_service(i R2, i 1, i 30000, *i .r6) i .r0 ?c'
      ${If} $0 == 1
        DetailPrint "Service $5 started"
      ${Else}
        DetailPrint "Service $5 did not start (error $6)"
      ${EndIf}
    ${EndIf}
  ${Next}
  StrCpy $7 ""

  ; The configuration doctor's COM registration (1 when written; 0 when a
  ; newer one is registered or a step failed).
  ${If} ${FileExists} "$INSTDIR\zcdoc.dll"
    System::Call 'varuzav::varuzav_update_zcdoc(m "${VERSION}", m "$INSTDIR\") i .r0 ?c'
    DetailPrint "Doctor registration written: $0"
  ${EndIf}

  WriteRegStr HKLM "${UNINSTKEY}" "DisplayName" "Zelcor ${VERSION}"
  WriteRegStr HKLM "${UNINSTKEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  !insertmacro VZ_UNLOAD
SectionEnd

; ---------------------------------------------------------------------------
Function un.onInit
  !insertmacro VZ_EXTRACT
FunctionEnd

Section "Uninstall"
  ; The services this install made.
  ${For} $R2 0 4
    ReadRegDWORD $1 HKLM "${UNINSTKEY}" "ZelcorServiceRow$R2"
    ${If} $1 == 1
      System::Call 'varuzav::varuzav_stop_service(i R2, *i .r6) i .r0 ?c'
      System::Call 'varuzav::varuzav_remove_service(i R2, *i .r6) i .r0 ?c'
      ${If} $0 != 1
        StrCpy $0 $6
        ${VZ_FAIL} "Removing the service of row $R2"
      ${EndIf}
    ${EndIf}
  ${Next}
  ; The per-user root, when this install made it.
  ReadRegDWORD $1 HKLM "${UNINSTKEY}" "ZelcorUserKeyMade"
  ${If} $1 == 1
    DeleteRegKey HKCU "${ROOTKEY}"
    DeleteRegKey /ifempty HKCU "Software\Orvent\Zelcor"
    DeleteRegKey /ifempty HKCU "Software\Orvent"
  ${EndIf}
  ; The product's key tree (stops below a sibling product of the vendor).
  System::Call 'varuzav::ntregy_del_zelcor_tree(p 0) i .r0 ?c'
  ${If} $0 != 0
  ${AndIf} $0 != 2
    ${VZ_FAIL} "Removing the product's registry keys"
  ${EndIf}
  ; The doctor's class, when it is the one this installation registered.
  ; (the machine's class keys, never the user's: HKEY_CLASSES_ROOT would
  ; read a per-user class key first)
  ReadRegStr $1 HKLM "Software\Classes\CLSID\{BA524F30-1D6B-11D0-AF8E-00A0244542F6}\InprocServer32" ""
  ${If} $1 == "$INSTDIR\zcdoc.dll"
    DeleteRegKey HKLM "Software\Classes\CLSID\{BA524F30-1D6B-11D0-AF8E-00A0244542F6}"
    ReadRegStr $2 HKLM "Software\Classes\ZCDoctor\CurVer" ""
    ${If} $2 != ""
      DeleteRegKey HKLM "Software\Classes\$2"
    ${EndIf}
    DeleteRegKey HKLM "Software\Classes\ZCDoctor"
  ${EndIf}
  DeleteRegKey HKLM "${UNINSTKEY}"
  !insertmacro VZ_UNLOAD
  SetOutPath $TEMP
  RMDir /r "$INSTDIR\resdll"
  RMDir /r "$INSTDIR\var"
  Delete "$INSTDIR\varuzav.dll"
  Delete "$INSTDIR\liborventks.dll"
  Delete "$INSTDIR\zcadmin.exe"
  Delete "$INSTDIR\testsvc.exe"
  Delete "$INSTDIR\zcdoc.dll"
  Delete "$INSTDIR\bin\brkd_server.exe"
  Delete "$INSTDIR\bin\vozirov.exe"
  Delete "$INSTDIR\bin\zccredmgr.exe"
  RMDir "$INSTDIR\bin"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
SectionEnd
