"""The man pages: mandoc finds nothing to say of them, man renders them, and each page's
options, in its list and its synopsis, are the options of its plugin's detailed help, so
that neither drifts."""
import os
import re

import plugintest

HERE = os.path.dirname(os.path.abspath(__file__))
PAGES = {"quorlane": "quorlane.1", "vintrel": "vintrel.8", "belrask": "belrask.1"}
# Which of the pages it refers to are installed depends on the machine that runs mandoc.
MACHINE_DEPENDENT = re.compile(r"STYLE: referenced manual not found: ")


def page_options(text):
    """The options of the page's OPTIONS list (the .Bl after "The options are as
    follows:"): each .It's flags, -h and --help both."""
    listed = text.split("The options are as follows:\n", 1)[1].split("\n.El\n", 1)[0]
    options = set()
    for line in listed.splitlines():
        words = line.split()
        if not words or words[0] != ".It":
            continue
        for i, word in enumerate(words):
            if word == "Fl" and words[i - 1] != "Fl":
                options.add("--" + words[i + 2] if words[i + 1] == "Fl" else "-" + words[i + 1])
    return options


def synopsis_options(text):
    """The options of the page's SYNOPSIS: each letter of an Fl there."""
    synopsis = text.split(".Sh SYNOPSIS\n", 1)[1].split("\n.Sh ", 1)[0]
    options = set()
    for flags in re.findall(r"\bFl (\w+)", synopsis):
        options.update("-" + letter for letter in flags)
    return options


def help_options(text):
    """The options of a detailed help's list: the word after each " -"."""
    return set(re.findall(r"(?m)^ (-\w)\b", text))


class ManPages(plugintest.PluginTest):
    def test_mandoc_finds_nothing(self):
        mandoc = plugintest.needs("mandoc", "mandoc", "test")
        for page in PAGES.values():
            with self.subTest(page=page):
                run = plugintest.run([mandoc, "-Tlint", os.path.join(HERE, page)], timeout=30)
                messages = [line for line in run.stdout.decode().splitlines() +
                            run.stderr.decode().splitlines()
                            if (": " + page + ":") in line and not MACHINE_DEPENDENT.search(line)]
                self.assertEqual(messages, [])

    def test_man_renders_each_page_without_a_warning(self):
        man = plugintest.needs("man", "man-db", "test")
        env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8")
        for name, page in PAGES.items():
            with self.subTest(page=page):
                run = plugintest.run([man, "--warnings", "-E", "UTF-8", "-l", "-Tutf8",
                                      os.path.join(HERE, page)], env, timeout=30)
                self.assertEqual((run.status, run.stderr.decode()), (0, ""))
                self.assertIn(name.upper() + "(" + page[-1] + ")", run.stdout.decode())

    def test_each_page_has_the_options_of_the_help(self):
        for name, page in PAGES.items():
            with self.subTest(page=page):
                run = plugintest.run([plugintest.program(name), "-h"], timeout=30)
                self.assertEqual(run.status, 0)
                with open(os.path.join(HERE, page)) as f:
                    text = f.read()
                documented = page_options(text)
                self.assertEqual(documented,
                                 help_options(run.stdout.decode()) | {"--help", "--version"})
                self.assertEqual(synopsis_options(text) | {"--help", "--version"}, documented)


if __name__ == "__main__":
    plugintest.main()
