#!/usr/bin/env python3
"""Builds the package of a configured build into a scratch directory and
checks it as its users' tools would.

  check_package.py zip --build DIR --scratch DIR
      the Windows zip: brimwell.exe, README.txt, LICENSE.txt and the manual
      brimwell.txt at the top and nothing else; every text file with CR LF
      line ends only.
  check_package.py deb --build DIR --scratch DIR
      the Debian package: lintian reports nothing, pedantic tags included,
      but the override the package ships for its static link; and an
      install of the build under a prefix holds the program, the man page
      and the README, none of the files that only the package carries.

Exits 77 (skipped) when lintian is not installed, unless CI is set in the
environment: there it fails.
"""

import argparse
import glob
import os
import shutil
import subprocess
import sys
import zipfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from skip_log import missing_tools  # noqa: E402

SKIPPED = 77
ZIP_LAYOUT = {"brimwell.exe", "README.txt", "LICENSE.txt", "brimwell.txt"}


def build_package(build, scratch, generator):
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    subprocess.run(["cpack", "-G", generator, "--config", os.path.join(build, "CPackConfig.cmake"), "-B", scratch],
                   check=True, stdout=subprocess.DEVNULL)
    found = glob.glob(os.path.join(scratch, "*." + generator.lower()))
    if len(found) != 1:
        sys.exit(f"expected one package in {scratch}, found {found}")
    return found[0]


def check_zip(path):
    problems = []
    with zipfile.ZipFile(path) as archive:
        names = set(archive.namelist())
        if names != ZIP_LAYOUT:
            problems.append(f"the zip holds {sorted(names)}, expected {sorted(ZIP_LAYOUT)}")
        for name in sorted(names & ZIP_LAYOUT - {"brimwell.exe"}):
            text = archive.read(name)
            bare = text.replace(b"\r\n", b"").count(b"\n") + text.replace(b"\r\n", b"").count(b"\r")
            if not text or bare or not text.endswith(b"\r\n"):
                problems.append(f"{name} is not a text with CR LF line ends only ({bare} bare line ends)")
        if "README.txt" in names:
            readme = archive.read("README.txt")
            if any(byte > 0x7E or (byte < 0x20 and byte not in b"\r\n") for byte in readme):
                problems.append("README.txt is not plain ASCII")
            if b"brimwell.exe" not in readme or b"cmake" in readme:
                problems.append("README.txt is not the page on running brimwell.exe from a console")
        if "brimwell.exe" in names and not archive.read("brimwell.exe").startswith(b"MZ"):
            problems.append("brimwell.exe is not a Windows executable")
    return problems


def check_deb(path):
    lintian = shutil.which("lintian")
    if lintian is None:
        sys.exit(missing_tools("package.deb_checks", "lintian not installed (Debian package lintian)"))
    result = subprocess.run([lintian, "--allow-root", "-E", "--pedantic", path], capture_output=True, text=True)
    report = (result.stdout + result.stderr).strip()
    problems = [f"lintian reports:\n{report}"] if report else []
    if result.returncode != 0:
        problems.append(f"lintian exited with {result.returncode}")
    return problems


INSTALL_LAYOUT = {"bin/brimwell", "share/man/man1/brimwell.1.gz", "share/doc/brimwell/README.md",
                  "share/doc/brimwell/LICENSE"}


def check_install(build, scratch):
    prefix = os.path.join(scratch, "prefix")
    subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True, stdout=subprocess.DEVNULL)
    installed = {os.path.relpath(os.path.join(directory, name), prefix)
                 for directory, _, names in os.walk(prefix) for name in names}
    if installed != INSTALL_LAYOUT:
        return [f"cmake --install under a prefix puts {sorted(installed)}, expected {sorted(INSTALL_LAYOUT)}"]
    return []


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("kind", choices=["zip", "deb"])
    parser.add_argument("--build", required=True)
    parser.add_argument("--scratch", required=True)
    options = parser.parse_args()
    package = build_package(options.build, options.scratch, options.kind.upper())
    if options.kind == "zip":
        problems = check_zip(package)
    else:
        problems = check_deb(package) + check_install(options.build, options.scratch)
    for problem in problems:
        print("FAIL " + problem)
    if problems:
        return 1
    print(f"ok: {os.path.basename(package)}")
    shutil.rmtree(options.scratch, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
