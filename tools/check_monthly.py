#!/usr/bin/env python3
"""Checks the built-in HelloGitHub monthly issues (data/monthly/issues.json).

The program refuses a cached monthly whose oldest issues hold fewer projects
than the built-in ones, and shows only issues that its own parser would
accept, so the data must keep exactly this shape. Each summary must also say
what the project is for: one that names only the language, the maker or
"开源项目/工具" and the project is refused. Exits 1 and lists every problem
when the file does not.

  check_monthly.py [FILE] [--partial] [--source FEATURED.json]
                   [--texts THEIRS.json] [--facts FACTS.json] [--withdrawn RUNS.txt]

--partial   accept a file that still lacks some issues (while it is written);
            the issues present must still be complete and correct.
--source    a list of the repositories and sections HelloGitHub featured
            (objects with "number" and "projects" of "repo"/"category"); the
            issues it names must list exactly those, in that order.
--texts     HelloGitHub's own Chinese texts, in the shape of --source with any
            other string fields of a project taken as its texts (or objects
            of "repo" and strings); a summary that shares a run of
            SHARED_RUN Han characters with a text for the same repository is
            refused. Their texts stay outside this repository: point at a
            copy, never commit one.
--withdrawn fingerprints of phrases no summary may hold again (default
            data/monthly/withdrawn_runs.txt, always read): runs of SHARED_RUN
            Han characters of summaries withdrawn for staying too close to
            HelloGitHub's sentences, kept only as hashes.
--facts     what each project is and does ("projects" of "repo" and
            "facts_en"); a summary may hold no figure that neither the facts
            nor the repository name hold.
"""

import argparse
import hashlib
import json
import re
import sys
from pathlib import Path

DEFAULT_FILE = Path(__file__).resolve().parent.parent / "data" / "monthly" / "issues.json"
DEFAULT_WITHDRAWN = DEFAULT_FILE.with_name("withdrawn_runs.txt")

# Projects per built-in issue; a cached monthly must hold at least these.
EXPECTED_COUNTS = {
    124: 40, 123: 38, 122: 39, 121: 40, 120: 39, 119: 41, 118: 41,
    117: 39, 116: 40, 115: 41, 114: 39, 113: 40, 112: 42, 111: 41,
    110: 41, 109: 43, 108: 38, 107: 43, 106: 42, 105: 40,
}
EXPECTED_TOTAL = 807

MAX_PROJECTS = 200
MAX_CATEGORY_CHARS = 40
MAX_SUMMARY_CHARS = 160

REPO_PART = re.compile(r"[A-Za-z0-9._-]{1,120}")
CJK = re.compile("[\u3400-\u9fff]")

# Ten Han characters in the same order are a phrase taken over rather than a
# name or term that any two descriptions of a project share.
SHARED_RUN = 10
FIGURE = re.compile(r"\d+(?:\.\d+)*")

# A summary must say what the project is for. These words only say who wrote
# it, in what language or that it is open source; a summary made of nothing
# else (and names) tells the reader nothing.
FILLER = sorted(
    [
        "用", "由", "的", "编写", "开发", "实现", "语言", "开源", "项目", "工具", "小工具",
        "应用", "软件", "程序", "一个", "一款", "方向", "人工智能", "作者", "团队", "官方",
        "出品", "推出", "实验室", "背后", "命令行", "终端", "桌面", "安卓", "平台",
    ],
    key=len,
    reverse=True,
)
# "… 背后的开源项目 X。": the sentence ends on an empty head noun after a phrase
# that names only a maker or a language.
EMPTY_HEAD = re.compile(r"(背后|方向|编写|开发|出品|推出)的(开源)?(项目|工具|软件|库)[^，,、；。]{0,12}。$")


class DuplicateKey(ValueError):
    pass


def unique_keys(pairs):
    """Object hook: refuse a key given twice (dicts keep the key order)."""
    result = {}
    for key, value in pairs:
        if key in result:
            raise DuplicateKey(f"key {key!r} given twice")
        result[key] = value
    return result


def is_valid_repo(repo):
    if not isinstance(repo, str) or repo.count("/") != 1:
        return False
    owner, name = repo.split("/")
    return all(REPO_PART.fullmatch(part) and not part.startswith(".") for part in (owner, name))


def category_problems(category):
    if not isinstance(category, str):
        return ["category is not a string"]
    problems = []
    if not category.strip():
        problems.append("category is blank")
    if category != category.strip():
        problems.append("category has white space at an end")
    if len(category) > MAX_CATEGORY_CHARS:
        problems.append(f"category has {len(category)} characters (at most {MAX_CATEGORY_CHARS})")
    if category.endswith(" 项目"):
        problems.append("category still ends in ' 项目'")
    return problems


def is_generic_summary(summary):
    """True when the summary names only language, maker or "开源项目/工具" and the name."""
    rest = re.sub(r"[\sA-Za-z0-9._+#/-]+", "", summary)
    for word in FILLER:
        rest = rest.replace(word, "")
    return len(CJK.findall(rest)) < 2 or bool(EMPTY_HEAD.search(summary))


def summary_problems(summary):
    if not isinstance(summary, str):
        return ["summary is not a string"]
    problems = []
    if is_generic_summary(summary):
        problems.append("summary says only language, maker or 'open-source project' and a name")
    if not CJK.search(summary):
        problems.append("summary has no CJK ideograph (U+3400 to U+9FFF)")
    if len(summary) > MAX_SUMMARY_CHARS:
        problems.append(f"summary has {len(summary)} characters (at most {MAX_SUMMARY_CHARS})")
    # The issue parser keeps text up to the first 。 and strips leading colons
    # and white space; a summary must survive that unchanged.
    if not summary.endswith("。") or summary.count("。") != 1:
        problems.append("summary must be one sentence ending in its only 。")
    if summary != summary.strip() or summary.lstrip("：:") != summary:
        problems.append("summary starts or ends with white space or a colon")
    if any(ord(c) < 0x20 or 0x7F <= ord(c) < 0xA0 for c in summary):
        problems.append("summary holds a control character")
    return problems


def check_issue(issue, where, problems, seen_everywhere):
    """validate_issue plus the rules of the built-in data; returns the project count."""
    projects = issue["projects"]
    if not 1 <= len(projects) <= MAX_PROJECTS:
        problems.append(f"{where}: {len(projects)} projects (1 to {MAX_PROJECTS} allowed)")
    seen_here = set()
    for index, project in enumerate(projects, 1):
        at = f"{where} project {index}"
        if not isinstance(project, dict):
            problems.append(f"{at}: not an object")
            continue
        if list(project) != ["repo", "category", "summary"]:
            problems.append(f"{at}: keys must be repo, category, summary in that order, got {list(project)}")
            continue
        repo = project["repo"]
        at = f"{at} ({repo})"
        if not is_valid_repo(repo):
            problems.append(f"{at}: not a valid owner/name")
        else:
            key = repo.lower()
            if key in seen_here:
                problems.append(f"{at}: listed twice in this issue")
            elif key in seen_everywhere:
                problems.append(f"{at}: already listed in issue {seen_everywhere[key]}")
            seen_here.add(key)
            seen_everywhere.setdefault(key, issue["number"])
        problems.extend(f"{at}: {p}" for p in category_problems(project["category"]))
        problems.extend(f"{at}: {p}" for p in summary_problems(project["summary"]))
    return len(projects)


def check_layout(text, total, problems):
    """Each project stands on a line of its own."""
    on_own_line = 0
    for line in text.splitlines():
        line = line.strip().rstrip(",")
        if line.startswith('{"repo"'):
            try:
                json.loads(line)
                on_own_line += 1
            except ValueError:
                pass
    if on_own_line != total:
        problems.append(f"layout: {on_own_line} of {total} projects stand on a line of their own")


def check_source(issues_by_number, source_path, problems):
    source = json.loads(Path(source_path).read_text(encoding="utf-8"))
    source_issues = source["issues"] if isinstance(source, dict) else source
    for featured in source_issues:
        number = featured["number"]
        issue = issues_by_number.get(number)
        if issue is None:
            continue
        have = [(p["repo"], p["category"]) for p in issue["projects"]]
        want = [(p["repo"], p["category"]) for p in featured["projects"]]
        if have != want:
            for index, (h, w) in enumerate(zip(have, want), 1):
                if h != w:
                    problems.append(f"issue {number} project {index}: {h} but the source lists {w}")
                    break
            if len(have) != len(want):
                problems.append(f"issue {number}: {len(have)} projects but the source lists {len(want)}")


def project_lists(path):
    """(repo, project object) for every project of a file shaped like --source or a flat list."""
    data = json.loads(Path(path).read_text(encoding="utf-8"))
    if isinstance(data, dict):
        data = data.get("issues", data.get("projects", []))
    for item in data:
        for project in item.get("projects", [item]) if isinstance(item, dict) else []:
            if isinstance(project, dict) and isinstance(project.get("repo"), str):
                yield project["repo"], project


def han_only(text):
    """The Han characters of `text` in order, with all else left out.

    Leaving out spaces, Latin words and punctuation means a phrase does not
    pass for new because a name or a comma was put into it.
    """
    return "".join(CJK.findall(text))


def longest_shared(a, b):
    """The longest run of characters that both strings hold (the first one found)."""
    best, ends = "", [0] * (len(b) + 1)
    for i, ca in enumerate(a, 1):
        row = [0] * (len(b) + 1)
        for j, cb in enumerate(b, 1):
            if ca == cb:
                row[j] = ends[j - 1] + 1
                if row[j] > len(best):
                    best = a[i - row[j]:i]
        ends = row
    return best


def fingerprints(text):
    """The withdrawn_runs.txt lines for every run of SHARED_RUN Han characters of `text`."""
    han = han_only(text)
    runs = {han[i:i + SHARED_RUN] for i in range(len(han) - SHARED_RUN + 1)}
    return {hashlib.sha256(run.encode("utf-8")).hexdigest()[:16] for run in runs}


def check_withdrawn(issues, withdrawn_path, problems):
    withdrawn = set()
    for number, line in enumerate(Path(withdrawn_path).read_text(encoding="utf-8").splitlines(), 1):
        if line.startswith("#"):
            continue
        if not re.fullmatch(r"[0-9a-f]{16}", line):
            problems.append(f"{withdrawn_path}:{number}: not a fingerprint: {line!r}")
        withdrawn.add(line)
    for issue in issues:
        for project in issue["projects"]:
            if fingerprints(project["summary"]) & withdrawn:
                problems.append(f"issue {issue['number']} ({project['repo']}): summary holds a phrase withdrawn "
                                "for staying too close to HelloGitHub's sentences")


def check_texts(issues, texts_path, problems):
    theirs = {}
    for repo, project in project_lists(texts_path):
        for key, value in project.items():
            if key not in ("repo", "category") and isinstance(value, str):
                theirs.setdefault(repo.lower(), []).append(han_only(value))
    for issue in issues:
        for project in issue["projects"]:
            ours = han_only(project["summary"])
            for text in theirs.get(project["repo"].lower(), []):
                shared = longest_shared(ours, text)
                if len(shared) >= SHARED_RUN:
                    problems.append(f"issue {issue['number']} ({project['repo']}): summary shares "
                                    f"{shared!r} with HelloGitHub's text; write it in our own words")
                    break


def check_facts(issues, facts_path, problems):
    facts = {repo.lower(): project.get("facts_en", "") for repo, project in project_lists(facts_path)}
    for issue in issues:
        for project in issue["projects"]:
            known = facts.get(project["repo"].lower())
            if known is None:
                problems.append(f"issue {issue['number']} ({project['repo']}): no facts for it")
                continue
            for figure in FIGURE.findall(project["summary"]):
                if figure not in known and figure not in project["repo"]:
                    problems.append(f"issue {issue['number']} ({project['repo']}): "
                                    f"summary says {figure}, which the facts do not")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("file", nargs="?", default=str(DEFAULT_FILE))
    parser.add_argument("--partial", action="store_true", help="allow issues still missing")
    parser.add_argument("--source", help="featured repositories and sections to match")
    parser.add_argument("--texts", help="HelloGitHub's own texts, which no summary may share a phrase with")
    parser.add_argument("--facts", help="facts per project, beyond which no summary may state a figure")
    parser.add_argument("--withdrawn", default=str(DEFAULT_WITHDRAWN),
                        help="fingerprints of phrases no summary may hold again")
    args = parser.parse_args()

    text = Path(args.file).read_text(encoding="utf-8")
    problems = []
    if text.startswith("\ufeff"):
        problems.append("file starts with a byte order mark")
    try:
        raw = json.loads(text.lstrip("\ufeff"), object_pairs_hook=unique_keys)
    except ValueError as error:
        print(f"{args.file}: not readable JSON: {error}", file=sys.stderr)
        return 1
    if not isinstance(raw, list):
        print(f"{args.file}: must be a JSON array of issues", file=sys.stderr)
        return 1

    issues = []
    for index, item in enumerate(raw, 1):
        if not isinstance(item, dict) or list(item) != ["number", "projects"]:
            problems.append(f"entry {index}: must be an object with number and projects")
            continue
        if not isinstance(item["number"], int) or not isinstance(item["projects"], list):
            problems.append(f"entry {index}: number must be an integer and projects a list")
            continue
        issues.append(item)

    numbers = [issue["number"] for issue in issues]
    if any(a <= b for a, b in zip(numbers, numbers[1:])):
        problems.append(f"issues must stand newest first without repeats: {numbers}")
    unknown = [n for n in numbers if n not in EXPECTED_COUNTS]
    if unknown:
        problems.append(f"issues outside {max(EXPECTED_COUNTS)} to {min(EXPECTED_COUNTS)}: {unknown}")
    missing = [n for n in EXPECTED_COUNTS if n not in numbers]
    if missing and not args.partial:
        problems.append(f"issues missing: {missing}")

    seen_everywhere = {}
    total = 0
    counts = {}
    for issue in issues:
        number = issue["number"]
        count = check_issue(issue, f"issue {number}", problems, seen_everywhere)
        counts[number] = count
        total += count
        if number in EXPECTED_COUNTS and count != EXPECTED_COUNTS[number]:
            problems.append(f"issue {number}: {count} projects, must be {EXPECTED_COUNTS[number]}")
    if not missing and total != EXPECTED_TOTAL:
        problems.append(f"{total} projects in all, must be {EXPECTED_TOTAL}")

    check_layout(text, total, problems)
    if args.source:
        check_source({issue["number"]: issue for issue in issues}, args.source, problems)
    # Only projects whose keys are right carry a summary to compare.
    whole = [{"number": issue["number"],
              "projects": [p for p in issue["projects"]
                           if isinstance(p, dict) and list(p) == ["repo", "category", "summary"]
                           and isinstance(p["repo"], str) and isinstance(p["summary"], str)]}
             for issue in issues]
    check_withdrawn(whole, args.withdrawn, problems)
    if args.texts:
        check_texts(whole, args.texts, problems)
    if args.facts:
        check_facts(whole, args.facts, problems)

    for problem in problems:
        print(f"{args.file}: {problem}", file=sys.stderr)
    summary = ", ".join(f"{n}: {c}" for n, c in counts.items())
    if problems:
        print(f"FAILED with {len(problems)} problem(s); counts {summary}", file=sys.stderr)
        return 1
    state = f" ({len(missing)} issues still missing)" if missing else ""
    print(f"ok: {len(issues)} issues, {total} projects{state}; counts {summary}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
