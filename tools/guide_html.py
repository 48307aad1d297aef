#!/usr/bin/env python3
"""Makes the install guide's pages for the package: each Markdown guide as
a page of HTML that any browser on the shop's Windows shows, with every
picture it shows beside it.

    guide_html.py CMARK_GFM FOLDER GUIDE.md...

Each GUIDE.md (e.g. docs/install.pl.md) becomes FOLDER/GUIDE.html, made by
cmark-gfm (GitHub's CommonMark, with its tables: the guides read as they do
on the forge) and wrapped in a page of its own: UTF-8 declared, the
language from the name's last part before .md (pl, en), the title its
first heading. Every picture a page shows is copied from beside its guide
into FOLDER, and a link to another of the GUIDEs goes to its page; a link
or picture that would point outside FOLDER once it is copied (another
folder, a file that is not there) is an error, so that the pages work as
they lie in the package, and so is raw HTML in a guide, which cmark-gfm
leaves out. FOLDER is emptied first: a picture the guides no
longer show does not stay. Exits 1 naming the guide and the link.
"""

import html
import re
import shutil
import subprocess
import sys
from pathlib import Path

sys.dont_write_bytecode = True
from script_options import answer_help_and_version  # noqa: E402

# Plain and readable on a laptop screen, printable; nothing fetched from elsewhere.
STYLE = """\
body { font-family: "Segoe UI", Tahoma, Arial, sans-serif; max-width: 52em; margin: 2em auto; padding: 0 1em;
       line-height: 1.45; color: #1b1b1b; }
code, pre { font-family: Consolas, "Courier New", monospace; background: #f3f3f3; }
pre { padding: 0.6em; overflow-x: auto; }
table { border-collapse: collapse; margin: 1em 0; }
th, td { border: 1px solid #b8b8b8; padding: 0.3em 0.6em; text-align: left; vertical-align: top; }
th { background: #ececec; }
blockquote { border-left: 4px solid #c8c8c8; margin-left: 0; padding-left: 1em; color: #333; }
img { max-width: 100%; border: 1px solid #d0d0d0; }
"""

PAGE = """\
<!DOCTYPE html>
<html{lang}>
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>{title}</title>
<style>
{style}</style>
</head>
<body>
{body}</body>
</html>
"""

ATTRIBUTE = re.compile(r'\b(href|src)="([^"]*)"')
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")


class GuideError(Exception):
    pass


def page_name(guide):
    return guide.stem + ".html"


def language(guide):
    """pl for install.pl.md; none for a name without such a part."""
    parts = guide.stem.split(".")
    return parts[-1] if len(parts) > 1 and re.fullmatch(r"[a-z]{2}", parts[-1]) else None


def rendered(cmark, guide):
    run = subprocess.run([cmark, "--extension", "table", "--extension", "autolink", "--to", "html", str(guide)],
                         capture_output=True)
    if run.returncode != 0:
        raise GuideError(f"{guide}: cmark-gfm failed: {run.stderr.decode(errors='replace').strip()}")
    body = run.stdout.decode("utf-8")
    # cmark-gfm leaves raw HTML out of its page: the guide would lose it unseen.
    if "<!-- raw HTML omitted -->" in body:
        raise GuideError(f"{guide}: holds raw HTML, which the page would leave out: write it in Markdown")
    return body


def title(body, guide):
    found = re.search(r"<h1>(.*?)</h1>", body, re.S)
    if not found:
        raise GuideError(f"{guide}: no first heading to take the page's title from")
    return re.sub(r"<[^>]+>", "", found.group(1)).strip()


def local_target(value, guide, kind):
    """The file a relative link or picture names, or None for one elsewhere (a web address, a place on the page)."""
    if SCHEME.match(value) or value.startswith("#") or value == "":
        return None
    path = html.unescape(value.split("#", 1)[0])
    if "/" in path or "\\" in path or path in (".", ".."):
        raise GuideError(f"{guide}: the {kind} {value} points into another folder, which the package does not hold")
    return path


def page(cmark, guide, guides):
    """The guide's page, and the pictures it shows."""
    body = rendered(cmark, guide)
    pictures = set()
    names = {g.name: page_name(g) for g in guides}

    def mend(found):
        attribute, value = found.group(1), found.group(2)
        kind = "picture" if attribute == "src" else "link"
        target = local_target(value, guide, kind)
        if target is None:
            return found.group(0)
        if attribute == "href" and target in names:
            return f'{attribute}="{names[target]}{value[len(target):]}"'
        if not (guide.parent / target).is_file():
            raise GuideError(f"{guide}: the {kind} {value} names no file beside the guide")
        if attribute == "href":
            raise GuideError(f"{guide}: the link {value} names a file that is no guide page of the package")
        pictures.add(target)
        return found.group(0)

    body = ATTRIBUTE.sub(mend, body)
    lang = language(guide)
    text = PAGE.format(lang=f' lang="{lang}"' if lang else "", title=html.escape(title(body, guide), quote=False),
                       style=STYLE, body=body)
    return text, pictures


def main(argv):
    answer_help_and_version(argv, __doc__)
    if len(argv) < 4:
        print("usage: guide_html.py CMARK_GFM FOLDER GUIDE.md...", file=sys.stderr)
        return 2
    cmark, folder, guides = argv[1], Path(argv[2]), [Path(g) for g in argv[3:]]
    try:
        pages = {page_name(g): page(cmark, g, guides) for g in guides}
    except GuideError as error:
        print(f"guide_html.py: {error}", file=sys.stderr)
        return 1
    if folder.exists():
        shutil.rmtree(folder)
    folder.mkdir(parents=True)
    for guide, (name, (text, pictures)) in zip(guides, pages.items()):
        (folder / name).write_text(text, encoding="utf-8", newline="\n")
        for picture in sorted(pictures):
            shutil.copyfile(guide.parent / picture, folder / picture)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
