#!/usr/bin/env python3
"""Builds the package of a configured build into a scratch directory and
checks it as its users' tools would.

  check_package.py zip --build DIR --scratch DIR
      the Windows zip: brimwell.exe, README.txt, LICENSE.txt and the manual
      brimwell.txt at the top and nothing else; every text file with CR LF
      line ends only.
  check_package.py deb --build DIR --scratch DIR
      the Debian package: lintian reports nothing, pedantic tags included,
      but the override the package ships for its static link.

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
        print("lintian not installed (Debian package lintian)")
        sys.exit(1 if os.environ.get("CI") else SKIPPED)
    result = subprocess.run([lintian, "--allow-root", "-E", "--pedantic", path], capture_output=True, text=True)
    report = (result.stdout + result.stderr).strip()
    problems = [f"lintian reports:\n{report}"] if report else []
    if result.returncode != 0:
        problems.append(f"lintian exited with {result.returncode}")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("kind", choices=["zip", "deb"])
    parser.add_argument("--build", required=True)
    parser.add_argument("--scratch", required=True)
    options = parser.parse_args()
    package = build_package(options.build, options.scratch, options.kind.upper())
    problems = check_zip(package) if options.kind == "zip" else check_deb(package)
    for problem in problems:
        print("FAIL " + problem)
    if problems:
        return 1
    print(f"ok: {os.path.basename(package)}")
    shutil.rmtree(options.scratch, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
