#!/usr/bin/env python3
"""Checks the monthly checker's rule against summaries that say nothing."""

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


if __name__ == "__main__":
    unittest.main()
