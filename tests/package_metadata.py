"""What a software centre and a Debian archive read from an installed Fretla
agrees with itself and with the project: the AppStream entry, the desktop
entry, the icons they name, the machine-readable copyright and the changelog.

    package_metadata.py ROOT SOURCE_DIR VERSION    (ROOT holds share/, bin/)
"""

import configparser
import datetime
import email.utils
import gzip
import pathlib
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

from debian.changelog import Changelog
from debian.copyright import Copyright

sys.path.insert(0, str(pathlib.Path(__file__).parent / "desktop"))
from tally import check, finish  # noqa: E402  (beside the desktop tests)

root, source, version = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]), sys.argv[3]
results = {}
XML_LANG = "{http://www.w3.org/XML/1998/namespace}lang"
# freedesktop.org's main menu categories; Audio and Video come with AudioVideo.
MAIN_CATEGORIES = {"AudioVideo", "Development", "Education", "Game", "Graphics", "Network", "Office",
                   "Science", "Settings", "System", "Utility"}

metainfo_files = sorted((root / "share/metainfo").glob("*.metainfo.xml"))
results["one AppStream file"] = len(metainfo_files) == 1
component = ET.parse(metainfo_files[0]).getroot()
app_id = component.findtext("id")
results["its id is reverse-DNS and names the file"] = (
    re.fullmatch(r"[a-z]+(\.[a-z0-9]+)+\.[A-Za-z0-9]+", app_id) is not None
    and metainfo_files[0].name == f"{app_id}.metainfo.xml")

desktop_file = root / "share/applications" / f"{app_id}.desktop"
results["desktop entry named by the id"] = desktop_file.is_file()
entry = configparser.ConfigParser(interpolation=None, strict=False)
entry.optionxform = str
entry.read(desktop_file, encoding="utf-8")
entry = entry["Desktop Entry"]
results["launchable is that desktop entry"] = component.findtext("launchable[@type='desktop-id']") == desktop_file.name
categories = [c for c in entry["Categories"].split(";") if c]
results["one main category, Education"] = [c for c in categories if c in MAIN_CATEGORIES] == ["Education"] and not (
    {"Audio", "Video"} & set(categories))
results["AppStream categories are the desktop entry's"] = [c.text for c in component.iter("category")] == categories

for tag in ("summary", "name"):
    texts = {e.get(XML_LANG): e.text for e in component.findall(tag)}
    results[f"{tag} in English"] = bool(texts.get(None))
results["summary in Japanese"] = bool(component.findtext("summary[@{http://www.w3.org/XML/1998/namespace}lang='ja']"))
paragraphs = component.findall("description/p")
results["description in English and Japanese"] = {p.get(XML_LANG) for p in paragraphs} == {None, "ja"}
results["metadata CC0-1.0, project MIT"] = (component.findtext("metadata_license"),
                                            component.findtext("project_license")) == ("CC0-1.0", "MIT")
results["OARS content rating"] = component.find("content_rating[@type='oars-1.1']") is not None
releases = component.findall("releases/release")
results[f"latest release is {version}, dated"] = bool(releases) and releases[0].get("version") == version and \
    re.fullmatch(r"\d{4}-\d\d-\d\d", releases[0].get("date") or "") is not None
image = component.findtext("screenshots/screenshot[@type='default']/image") or ""
results[f"screenshot is the README's picture at the release's tag v{version}"] = (
    image.endswith(f"/v{version}/docs/screenshot.png") and (source / "docs/screenshot.png").is_file()
    and "docs/screenshot.png" in (source / "README.md").read_text())

icons = root / "share/icons/hicolor"
results["desktop entry names the icon by the id"] = entry["Icon"] == app_id
results["32 x 32 and scalable icons under that name"] = all(
    (icons / size / "apps" / f"{app_id}.{kind}").is_file() for size, kind in (("32x32", "png"), ("scalable", "svg")))

copyright_file = root / "share/doc/fretla/copyright"
with open(copyright_file, encoding="utf-8") as text:
    copyright = Copyright(text, strict=True)
results["copyright is DEP-5"] = copyright.header.format.startswith(
    "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0")
every_file = copyright.find_files_paragraph("app/main.cpp")
results["every file is MIT, by the Fretla developers"] = (every_file is not None and every_file.license.synopsis == "MIT"
                                                         and "the Fretla developers" in every_file.copyright)
licence_text = next((p.license.text for p in copyright.all_license_paragraphs() if p.license.synopsis == "MIT"), "")
licence = (source / "LICENSE").read_text()
results["its MIT text is LICENSE's"] = licence_text.split() == licence[licence.find("Permission"):].split()



def changelog_items(entry):
    """The entry's "  * " items, each with its continuation lines joined."""
    items = []
    for line in entry.changes():
        if line.startswith("  * "):
            items.append(line[4:].strip())
        elif line.startswith("    ") and items:
            items[-1] += " " + line.strip()
    return items


def release_date(entry):
    return email.utils.parsedate_to_datetime(entry.date).astimezone(datetime.timezone.utc).date().isoformat()


entries = Changelog(gzip.decompress((root / "share/doc/fretla/changelog.gz").read_bytes()).decode(), strict=True)
told = [(str(e.version), release_date(e), changelog_items(e)) for e in entries]
listed = [(r.get("version"), r.get("date"), [" ".join("".join(item.itertext()).split())
                                              for item in r.findall("description/ul/li")]) for r in releases]
if listed != told:
    print(f"changelog: {told}\nAppStream: {listed}")
results["AppStream releases are the changelog's entries: versions, dates and items"] = listed == told

changelog = subprocess.run(["dpkg-parsechangelog", "-l", "-", "-S", "Version"], capture_output=True, text=True,
                           input=subprocess.run(["zcat", root / "share/doc/fretla/changelog.gz"], capture_output=True,
                                                text=True).stdout)
results[f"changelog.gz parses, latest {version}"] = changelog.returncode == 0 and changelog.stdout.strip() == version

for name, ok in results.items():
    check(ok, name, say_passes=True)
finish()
