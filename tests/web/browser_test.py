#!/usr/bin/python3
"""The page in a real browser: Debian's headless chromium driven by
chromium-driver through python3-selenium.

Starts `tonecross serve` on a free port, opens the page, loads the sample
score through the file picker, picks the flute's measures 1-4 as source and
the piano's upper staff measures 1-4 as destination by clicking and
shift-clicking on the rendered score, runs MERGE (measure by measure, the
page's default), checks the count shown and that the notes marked are those
of the changed entries, downloads the result and compares it with what the
tonecross command writes, shows the score before and after, has the plug-in
refuse a typed source of two staves and shows its alert, then undoes. Leaves a screenshot in the output
folder.

Exit status 77 (skipped) when chromium, its driver or selenium is missing,
unless CI is set: there they are installed and their absence is a failure.
"""
import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.request

SKIP = 77


def skip_or_fail(why):
    if os.environ.get("CI"):
        print(f"browser test: {why} (required in CI)")
        sys.exit(1)
    print(f"browser test skipped: {why}")
    sys.exit(SKIP)


try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import Select, WebDriverWait
except ImportError:
    skip_or_fail("python3-selenium is not installed")

CHROMIUM = "/usr/bin/chromium"
DRIVER = "/usr/bin/chromedriver"


def start_server(tonecross):
    server = subprocess.Popen([tonecross, "serve", "--port", "0"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              text=True)
    line = server.stdout.readline()
    found = re.search(r"http://127\.0\.0\.1:(\d+)/", line)
    if not found:
        server.kill()
        raise SystemExit(f"tonecross serve printed no address: {line!r} {server.stderr.read()!r}")
    return server, f"http://127.0.0.1:{found.group(1)}/"


def start_browser(profile, downloads):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--no-first-run", "--window-size=1400,1000",
                 f"--user-data-dir={profile}"):
        options.add_argument(flag)
    options.add_experimental_option("prefs", {"download.default_directory": downloads,
                                              "download.prompt_for_download": False})
    browser = webdriver.Chrome(service=Service(executable_path=DRIVER), options=options)
    browser.execute_cdp_cmd("Page.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads})
    return browser


def wait_for(browser, what, condition, seconds=60):
    return WebDriverWait(browser, seconds).until(lambda b: condition(b), message=f"waiting for {what}")


def staff_target(browser, slot, measure):
    return browser.find_element(By.CSS_SELECTOR, f'#score rect.hit[data-slot="{slot}"][data-measure="{measure}"]')


def click(browser, slot, measure, shift=False):
    actions = ActionChains(browser)
    if shift:
        actions.key_down(Keys.SHIFT)
    actions.move_to_element(staff_target(browser, slot, measure)).click()
    if shift:
        actions.key_up(Keys.SHIFT)
    actions.perform()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tonecross", required=True)
    parser.add_argument("--sample", required=True)
    parser.add_argument("--out", required=True, help="folder for the screenshot and the files compared")
    args = parser.parse_args()
    for program in (CHROMIUM, DRIVER):
        if not os.access(program, os.X_OK):
            skip_or_fail(f"{program} is not installed (Debian packages chromium, chromium-driver)")

    os.makedirs(args.out, exist_ok=True)
    downloads = os.path.join(args.out, "downloads")
    shutil.rmtree(downloads, ignore_errors=True)
    os.makedirs(downloads)
    expected = os.path.join(args.out, "expected.musicxml")
    # The page runs measure by measure unless told otherwise.
    subprocess.run([args.tonecross, "merge", args.sample, "--source", "1:1-4", "--dest", "2:1-4", "--by-measure",
                    "-o", expected], check=True, stdout=subprocess.DEVNULL)

    server, address = start_server(args.tonecross)
    profile = tempfile.mkdtemp(prefix="tonecross-chromium-")
    browser = None
    try:
        with urllib.request.urlopen(address + "verovio-toolkit-wasm.js") as verovio:
            if verovio.status != 200:
                raise SystemExit("the server has no Verovio")
        browser = start_browser(profile, downloads)
        browser.get(address)
        browser.find_element(By.ID, "file").send_keys(os.path.abspath(args.sample))
        wait_for(browser, "the score drawn",
                 lambda b: b.find_elements(By.CSS_SELECTOR, '#score[data-rendered="current"] rect.hit'))

        click(browser, 1, 1)
        click(browser, 1, 4, shift=True)
        browser.find_element(By.CSS_SELECTOR, 'input[name=picking][value=dest]').click()
        click(browser, 2, 1)
        click(browser, 2, 4, shift=True)
        source = browser.find_element(By.ID, "source").get_attribute("value")
        dest = browser.find_element(By.ID, "dest").get_attribute("value")
        assert (source, dest) == ("1:1-4", "2:1-4"), (source, dest)
        marked = {(r.get_attribute("data-slot"), r.get_attribute("data-measure"), r.get_attribute("class"))
                  for r in browser.find_elements(By.CSS_SELECTOR, "#score rect.hit.source, #score rect.hit.dest")}
        assert marked == {("1", str(m), "hit source") for m in range(1, 5)} | \
                         {("2", str(m), "hit dest") for m in range(1, 5)}, marked

        Select(browser.find_element(By.ID, "op")).select_by_value("merge")
        browser.find_element(By.ID, "run").click()
        wait_for(browser, "the count of changed entries",
                 lambda b: b.find_element(By.ID, "status").get_attribute("data-changed"))
        status = browser.find_element(By.ID, "status").text
        assert status.startswith("MERGE: 5 entries changed"), status
        wait_for(browser, "the changed notes marked",
                 lambda b: b.find_elements(By.CSS_SELECTOR, "#score g.note.changed"))
        # The marked notes are exactly those of the 5 entries the server reports changed.
        score_id = browser.execute_script("return tonecrossPage.score.id")
        with urllib.request.urlopen(address + f"api/scores/{score_id}/changes") as r:
            entries = json.load(r)["entries"]
        assert len(entries) == 5, entries
        marked = {n.get_attribute("id") for n in browser.find_elements(By.CSS_SELECTOR, "#score g.note.changed")}
        assert marked == {note for e in entries for note in e["notes"]}, (marked, entries)

        browser.find_element(By.ID, "download").click()
        result = os.path.join(downloads, "tonecross-sample.tonecross.musicxml")
        deadline = time.time() + 30
        while not os.path.exists(result) and time.time() < deadline:
            time.sleep(0.2)
        with open(result, "rb") as got, open(expected, "rb") as want:
            assert got.read() == want.read(), "the download differs from the command's output"

        browser.save_screenshot(os.path.join(args.out, "page-after-merge.png"))

        # Before and after: the score before the step carries no marks.
        browser.find_element(By.ID, "toggle").click()
        wait_for(browser, "the score before", lambda b: b.execute_script(
            "return document.querySelector('#score').dataset.rendered") == "previous")
        assert not browser.find_elements(By.CSS_SELECTOR, "#score g.note.changed")
        browser.find_element(By.ID, "toggle").click()
        wait_for(browser, "the score after", lambda b: b.find_elements(By.CSS_SELECTOR, "#score g.note.changed"))

        # A typed source of two staves: the plug-in refuses with its alert, nothing changes.
        source_box = browser.find_element(By.ID, "source")
        source_box.clear()
        source_box.send_keys("1-2:1")
        browser.find_element(By.ID, "run").click()
        wait_for(browser, "the alert", lambda b: b.find_element(By.ID, "alert").is_displayed())
        assert browser.find_element(By.ID, "alert-title").text == "Source Set Error"
        with urllib.request.urlopen(address + f"api/scores/{score_id}") as r:
            assert json.load(r)["steps"] == 1

        browser.find_element(By.ID, "undo").click()
        wait_for(browser, "undo", lambda b: b.find_element(By.ID, "status").text.startswith("Undone"))
        with urllib.request.urlopen(address + f"api/scores/{score_id}") as r:
            assert json.load(r)["steps"] == 0
        print("browser test passed: picked 1:1-4 and 2:1-4 by clicking, MERGE changed 5 entries, their notes marked, "
              "the download equals the command's output, before and after, a refusal's alert shown, undo went back; "
              f"screenshot in {args.out}")
    finally:
        if browser:
            browser.quit()
        server.send_signal(signal.SIGTERM)
        server.wait(timeout=30)
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    main()
