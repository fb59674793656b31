#!/usr/bin/python3
"""Reads a copyright file with Debian's own parser of the machine-readable format and checks that it
holds together: every file is covered, and every license it names has its text, which for the GPL
points to the copy every Debian system has.
usage: check_copyright.py <copyright file>"""
import sys

from debian.copyright import Copyright, NotMachineReadableError, MachineReadableFormatError


def main(path):
    try:
        with open(path, encoding="utf-8") as f:
            copyright = Copyright(f, strict=True)
    except (NotMachineReadableError, MachineReadableFormatError, ValueError) as error:
        return f"{path} is not a machine-readable copyright file: {error}"

    problems = []
    if copyright.header.upstream_name is None:
        problems.append("no Upstream-Name")
    files = list(copyright.all_files_paragraphs())
    if not any("*" in paragraph.files for paragraph in files):
        problems.append("no Files: * paragraph, so some files are covered by none")
    texts = {paragraph.license.synopsis: paragraph.license.text
             for paragraph in copyright.all_license_paragraphs()}
    for paragraph in files:
        name = paragraph.license.synopsis
        if not paragraph.copyright or not paragraph.copyright.strip():
            problems.append(f"Files: {' '.join(paragraph.files)} names no copyright holder")
        text = paragraph.license.text or texts.get(name)
        if not text:
            problems.append(f"license {name} has no text")
        elif name.startswith("GPL-") and "/usr/share/common-licenses/GPL" not in text:
            problems.append(f"license {name} does not point to /usr/share/common-licenses")
    return "; ".join(problems) or None


if __name__ == "__main__":
    problem = main(sys.argv[1])
    if problem:
        print(problem, file=sys.stderr)
        sys.exit(1)
