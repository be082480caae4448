#!/usr/bin/env python3
"""Checks the monthly checker's rules: summaries that say nothing, that take over
another's phrases or state figures the facts do not."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_monthly as c  # noqa: E402


class GenericSummaries(unittest.TestCase):
    def test_cases(self):
        cases = [
            ("用 Python 编写的开源项目 wenyi。", True),
            ("用 Python 编写的开源工具 HypoMux。", True),
            ("开源项目 Echo-Loop。", True),
            ("人工智能方向的开源项目 GOD。", True),
            ("人工智能方向的开源项目哪吒。", True),
            ("Docker 容器引擎背后的开源项目。", True),
            ("Redis 作者 antirez 用 C 语言编写的开源项目 ds4。", True),
            ("用 Kotlin 编写的安卓应用 EmojiFace。", True),
            ("用 Go 编写的终端小工具 zenta。", True),
            ("用 Go 编写的斗地主游戏。", False),
            ("提供免费域名注册的开源项目。", False),
            ("把普通割草机改造成智能割草机器人的开源项目。", False),
            ("在终端里运行的音乐播放器。", False),
            ("官方的 Rust 程序设计语言入门书。", False),
            ("Pydantic 团队用 Rust 编写的精简 Python 解释器，用来安全运行 AI 生成的代码。", False),
        ]
        for summary, generic in cases:
            with self.subTest(summary=summary):
                self.assertEqual(c.is_generic_summary(summary), generic)

    def test_the_file_check_fails_on_one(self):
        issues = '[\n  {"number": 105, "projects": [\n' \
                 '    {"repo": "a/b", "category": "C", "summary": "用 C 编写的开源项目 b。"}\n  ]}\n]\n'
        with tempfile.NamedTemporaryFile("w", suffix=".json", encoding="utf-8", delete=False) as f:
            f.write(issues)
        try:
            run = subprocess.run([sys.executable, c.__file__, f.name, "--partial"],
                                 capture_output=True, text=True)
        finally:
            os.unlink(f.name)
        self.assertEqual(run.returncode, 1)
        self.assertIn("(a/b): summary says only", run.stderr)


def run_checker(issues, *options):
    """Runs the checker on `issues` with each option's JSON document in a file of its own."""
    paths = []
    try:
        args = []
        for content in [issues, *(doc for _, doc in options)]:
            with tempfile.NamedTemporaryFile("w", suffix=".json", encoding="utf-8", delete=False) as f:
                f.write(content if isinstance(content, str) else json.dumps(content, ensure_ascii=False))
            paths.append(f.name)
        for (flag, _), path in zip(options, paths[1:]):
            args += [flag, path]
        return subprocess.run([sys.executable, c.__file__, paths[0], "--partial", *args],
                              capture_output=True, text=True)
    finally:
        for path in paths:
            os.unlink(path)


def one_issue(repo, summary):
    """Issue 105 with one project; the count check fails it anyway, so cases look for their own message."""
    return json.dumps([{"number": 105, "projects": [{"repo": repo, "category": "C", "summary": summary}]}],
                      ensure_ascii=False)


class TheirPhrases(unittest.TestCase):
    THEIRS = "一款把安卓手机变成电脑无线麦克风的跨平台工具"

    def test_runs_of_ten_han_characters(self):
        cases = [
            ("ten in a row", "把安卓手机变成电脑无线麦克风的应用。", "a/b", True),
            ("nine only", "能把安卓手机变成电脑的麦克风。", "a/b", False),
            ("split by a name and commas", "把安卓手机 Pixel 变成，电脑无线麦克风。", "a/b", True),
            ("the same words for another project", "把安卓手机变成电脑无线麦克风的应用。", "a/c", False),
            ("the repository in other letter case", "把安卓手机变成电脑无线麦克风的应用。", "A/B", True),
        ]
        texts = {"issues": [{"number": 105, "projects": [
            {"repo": "a/b", "category": "C", "title": "无线麦克风", "description": self.THEIRS}]}]}
        for name, summary, repo, refused in cases:
            with self.subTest(name):
                run = run_checker(one_issue(repo, summary), ("--texts", texts))
                self.assertEqual("summary shares" in run.stderr, refused, run.stderr)
                self.assertEqual(run.returncode, 1)

    def test_a_flat_list_of_their_texts(self):
        flat = [{"repo": "a/b", "summary": self.THEIRS}]
        run = run_checker(one_issue("a/b", "把安卓手机变成电脑无线麦克风的应用。"), ("--texts", flat))
        self.assertIn("(a/b): summary shares '把安卓手机变成电脑无线麦克风的'", run.stderr)

    def test_longest_shared_run(self):
        cases = [
            ("甲乙丙丁", "乙丙", "乙丙"),
            ("甲乙丙丁戊", "丙丁戊甲乙", "丙丁戊"),
            ("甲乙", "丙丁", ""),
            ("", "甲", ""),
        ]
        for a, b, shared in cases:
            with self.subTest(a=a, b=b):
                self.assertEqual(c.longest_shared(a, b), shared)
        self.assertEqual(c.han_only("用 Rust 写的，S3 兼容存储。"), "用写的兼容存储")


class WithdrawnPhrases(unittest.TestCase):
    WITHDRAWN = "甲方乙方丙方丁方戊方己方"

    def test_runs_of_a_withdrawn_summary_are_refused(self):
        lines = "# header\n" + "".join(f"{line}\n" for line in sorted(c.fingerprints(self.WITHDRAWN)))
        cases = [
            ("the whole phrase", "甲方乙方丙方丁方戊方己方的应用。", True),
            ("ten of it around a name", "乙方丙方 Zarnix 丁方戊方己方的应用。", True),
            ("nine of it", "方乙方丙方丁方戊方的应用。", False),
        ]
        for name, summary, refused in cases:
            with self.subTest(name):
                run = run_checker(one_issue("a/b", summary), ("--withdrawn", lines))
                self.assertEqual("summary holds a phrase withdrawn" in run.stderr, refused, run.stderr)

    def test_a_line_that_is_no_fingerprint(self):
        run = run_checker(one_issue("a/b", "在终端里运行的音乐播放器。"), ("--withdrawn", "0123456789abcdef\nphrase\n"))
        self.assertIn(":2: not a fingerprint: 'phrase'", run.stderr)

    def test_the_shipped_fingerprints(self):
        problems = []
        c.check_withdrawn([], c.DEFAULT_WITHDRAWN, problems)
        self.assertEqual(problems, [])
        lines = [line for line in c.DEFAULT_WITHDRAWN.read_text(encoding="utf-8").splitlines()
                 if not line.startswith("#")]
        self.assertGreater(len(lines), 0)


class FiguresBeyondTheFacts(unittest.TestCase):
    def test_cases(self):
        cases = [
            ("a figure the facts hold", "ESP32/J", "2.4 GHz 的信号干扰器。", "A 2.4GHz jammer.", False),
            ("a version the facts do not name", "P/Player", "采用 Material 3 设计的播放器。",
             "A player with a Material You theme.", True),
            ("a figure of the repository name", "mmp/pbrt-v4", "第 4 版图书的渲染器源码。", "A renderer.", False),
            ("a part of a figure", "a/b", "每 15 分钟总结一次的应用。", "Every 1.5 minutes.", True),
            ("no figure", "a/b", "在几秒内装好集群的工具。", "Deploys clusters quickly.", False),
        ]
        for name, repo, summary, facts, refused in cases:
            with self.subTest(name):
                doc = {"projects": [{"issue": 105, "repo": repo, "facts_en": facts}]}
                run = run_checker(one_issue(repo, summary), ("--facts", doc))
                self.assertEqual("which the facts do not" in run.stderr, refused, run.stderr)

    def test_a_project_without_facts(self):
        doc = {"projects": [{"issue": 105, "repo": "x/y", "facts_en": "Something else."}]}
        run = run_checker(one_issue("a/b", "把安卓手机变成电脑麦克风的应用。"), ("--facts", doc))
        self.assertIn("(a/b): no facts for it", run.stderr)


if __name__ == "__main__":
    unittest.main()
