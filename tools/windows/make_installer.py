#!/usr/bin/env python3
"""Builds the Windows installer of the suite with NSIS (makensis, 64-bit Unicode stubs).

    python3 tools/windows/make_installer.py --bundles B1.vst3 B2.vst3 ... --manual MANUAL \
        [--presets VST3_PRESETS] --version 0.4.0 -o Kiv-Suite-0.4.0-x64.exe

Each bundle is a component the user can choose; it goes to the standard VST3 folder,
%CommonProgramFiles%\\VST3, with everything inside it (the module and Contents\\Resources: the
factory presets and the typeface's licence). The .vstpreset files of a product (the folder
"<VST3_PRESETS>/Kiv Audio/<bundle name>", when given) go where VST3 hosts look for presets of
every user, %ProgramData%\\VST3 Presets\\Kiv Audio. The manual and the uninstaller go to
%ProgramFiles%\\Kiv Audio\\Kiv Suite, and the uninstaller is registered with Windows. Silent
mode: /S for the installer and the uninstaller.

The script lists every file and folder it installs, so that the uninstaller removes exactly
those and nothing else: a folder is removed only once it is empty.
"""

import argparse
import ntpath
import os
import subprocess
import sys
import tempfile

UNINSTALL_KEY = r"Software\Microsoft\Windows\CurrentVersion\Uninstall\KivSuite"


def nsis_string(text):
    """A double-quoted NSIS string; NSIS variables ($INSTDIR...) in it stay variables."""
    return '"' + text.replace('"', '$\\"') + '"'


def literal(text):
    """Text taken as it stands inside an NSIS string (file and folder names): $ escaped."""
    return text.replace("$", "$$")


def windows(path):
    return literal(path.replace("/", "\\"))


def tree(source):
    """(folders, files) below `source`, as relative paths, folders before their contents."""
    folders, files = [], []
    for root, dirs, names in os.walk(source):
        dirs.sort()
        rel = os.path.relpath(root, source)
        if rel != ".":
            folders.append(rel)
        for name in sorted(names):
            files.append(os.path.normpath(os.path.join(rel, name)))
    return folders, files


class Script:
    def __init__(self):
        self.install = []
        self.uninstall_files = []
        self.uninstall_folders = []

    def add_tree(self, source, target_root, target_name):
        """Installs the folder `source` as `target_root`\\`target_name`."""
        folders, files = tree(source)
        base = target_root + "\\" + windows(target_name)
        self.install.append("  CreateDirectory %s" % nsis_string(base))
        for folder in folders:
            self.install.append("  CreateDirectory %s" % nsis_string(base + "\\" + windows(folder)))
        for rel in files:
            target = base + "\\" + windows(rel)
            folder = ntpath.dirname(target)
            self.install.append("  SetOutPath %s" % nsis_string(folder))
            self.install.append("  File %s" % nsis_string(literal(os.path.join(source, rel))))
            self.uninstall_files.append(target)
        # Deepest first, so that each folder is empty when its turn comes.
        for folder in reversed(folders):
            self.uninstall_folders.append(base + "\\" + windows(folder))
        self.uninstall_folders.append(base)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bundles", nargs="+", required=True)
    parser.add_argument("--manual", required=True)
    parser.add_argument("--presets", help="folder holding 'Kiv Audio/<bundle name>/*.vstpreset'")
    parser.add_argument("--version", required=True)
    parser.add_argument("-o", "--output", required=True)
    parser.add_argument("--keep-script", help="also write the generated NSIS script here")
    args = parser.parse_args()

    lines = [
        "Unicode true",
        "Target amd64-unicode",
        "SetCompressor /SOLID lzma",
        "RequestExecutionLevel admin",
        "!include MUI2.nsh",
        "!include x64.nsh",
        'Name "Kiv plug-in suite %s"' % args.version,
        "OutFile %s" % nsis_string(os.path.abspath(args.output)),
        'InstallDir "$PROGRAMFILES64\\Kiv Audio\\Kiv Suite"',
        "ShowInstDetails show",
        "ShowUninstDetails show",
        'VIProductVersion "%s.0"' % args.version,
        'VIAddVersionKey "ProductName" "Kiv plug-in suite"',
        'VIAddVersionKey "CompanyName" "Kiv Audio"',
        'VIAddVersionKey "FileVersion" "%s"' % args.version,
        'VIAddVersionKey "ProductVersion" "%s"' % args.version,
        'VIAddVersionKey "FileDescription" "Kiv plug-in suite installer"',
        'VIAddVersionKey "LegalCopyright" "Kiv Audio, GPL-3.0-or-later"',
        "!insertmacro MUI_PAGE_COMPONENTS",
        "!insertmacro MUI_PAGE_INSTFILES",
        "!insertmacro MUI_UNPAGE_CONFIRM",
        "!insertmacro MUI_UNPAGE_INSTFILES",
        '!insertmacro MUI_LANGUAGE "English"',
        "",
        "Function .onInit",
        "  ${IfNot} ${RunningX64}",
        '    MessageBox MB_ICONSTOP "The Kiv plug-ins need 64-bit Windows." /SD IDOK',
        "    Abort",
        "  ${EndIf}",
        "  SetRegView 64",
        "  SetShellVarContext all",
        "FunctionEnd",
        "",
        "Function un.onInit",
        "  SetRegView 64",
        "  SetShellVarContext all",
        "FunctionEnd",
        "",
    ]

    everything = Script()
    vst3_root = "$COMMONFILES64\\VST3"
    # With SetShellVarContext all, $APPDATA is the machine-wide %ProgramData%.
    presets_root = "$APPDATA\\VST3 Presets\\Kiv Audio"
    for bundle in args.bundles:
        bundle = os.path.abspath(bundle)
        name = os.path.basename(bundle.rstrip("/"))
        product = name[:-len(".vst3")] if name.endswith(".vst3") else name
        section = Script()
        section.add_tree(bundle, vst3_root, name)
        preset_folder = os.path.join(args.presets, "Kiv Audio", product) if args.presets else None
        if preset_folder and os.path.isdir(preset_folder):
            section.install.append("  CreateDirectory %s" % nsis_string(presets_root))
            section.add_tree(preset_folder, presets_root, product)
        lines.append("Section %s" % nsis_string(product))
        lines.append("  SectionIn 1")
        lines += section.install
        lines.append("SectionEnd")
        lines.append("")
        everything.uninstall_files += section.uninstall_files
        everything.uninstall_folders += section.uninstall_folders

    manual = Script()
    manual.add_tree(os.path.abspath(args.manual), "$INSTDIR", "Manual")
    lines += ["Section \"-Manual and uninstaller\"",
              "  SetOutPath \"$INSTDIR\""]
    lines += manual.install
    lines += [
        '  WriteUninstaller "$INSTDIR\\uninstall.exe"',
        '  WriteRegStr HKLM "%s" "DisplayName" "Kiv plug-in suite"' % UNINSTALL_KEY,
        '  WriteRegStr HKLM "%s" "DisplayVersion" "%s"' % (UNINSTALL_KEY, args.version),
        '  WriteRegStr HKLM "%s" "Publisher" "Kiv Audio"' % UNINSTALL_KEY,
        '  WriteRegStr HKLM "%s" "InstallLocation" "$INSTDIR"' % UNINSTALL_KEY,
        '  WriteRegStr HKLM "%s" "UninstallString" "$\\"$INSTDIR\\uninstall.exe$\\""' % UNINSTALL_KEY,
        '  WriteRegStr HKLM "%s" "QuietUninstallString" "$\\"$INSTDIR\\uninstall.exe$\\" /S"' % UNINSTALL_KEY,
        '  WriteRegDWORD HKLM "%s" "NoModify" 1' % UNINSTALL_KEY,
        '  WriteRegDWORD HKLM "%s" "NoRepair" 1' % UNINSTALL_KEY,
        "SectionEnd",
        "",
        "Section \"Uninstall\"",
    ]
    # Only what the installer wrote: files by name, then folders once they are empty. The VST3,
    # preset and company folders stay when anything else is in them.
    for path in everything.uninstall_files + manual.uninstall_files:
        lines.append("  Delete %s" % nsis_string(path))
    for path in everything.uninstall_folders + manual.uninstall_folders:
        lines.append("  RMDir %s" % nsis_string(path))
    lines += [
        '  Delete "$INSTDIR\\uninstall.exe"',
        '  RMDir "$INSTDIR"',
        '  RMDir "$PROGRAMFILES64\\Kiv Audio"',
        "  RMDir %s" % nsis_string(presets_root),
        '  RMDir "$APPDATA\\VST3 Presets"',
        '  DeleteRegKey HKLM "%s"' % UNINSTALL_KEY,
        "SectionEnd",
        "",
    ]
    script = "\n".join(lines)
    if args.keep_script:
        with open(args.keep_script, "w", encoding="utf-8") as f:
            f.write(script)
    with tempfile.NamedTemporaryFile("w", suffix=".nsi", delete=False, encoding="utf-8") as f:
        f.write(script)
        path = f.name
    try:
        result = subprocess.run(["makensis", "-V2", "-INPUTCHARSET", "UTF8", path],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    finally:
        os.unlink(path)
    if result.returncode != 0:
        sys.exit("makensis failed:\n" + result.stdout)
    print(os.path.abspath(args.output))


if __name__ == "__main__":
    main()
