#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""serve's page in a real browser: headless Chromium driven by Selenium
against serve on its built-in virtual PLC. It sees D0 counting in the table
and in the chart, a write of D100 refused without the token, a write from a
page of another origin refused, D100 written with the token, confirmed and
read back, and a project file's scaled value with its unit in the table, the
chart's legend and axis; then, on a PLC that stops answering, a value stale
with its reason; and across an unplugged adapter, the values stale because
the line was lost and the gap on the line panel. Saves a screenshot. Fails (never skips) when Chromium, its driver or
Selenium is missing: scripts/deps.sh web installs them."""
import argparse
import http.server
import os
import shutil
import sys
import tempfile
import threading
import time

from serve_run import Serve

CHROMIUM = "/usr/bin/chromium"
DRIVER = "/usr/bin/chromedriver"
failures = []
checks = []
T0 = time.time()


def check(cond, what):
    checks.append(what)
    print("%5.1f s %s%s" % (time.time() - T0, "ok    " if cond else "FAIL  ", what), flush=True)
    if not cond:
        failures.append(what)
    return cond


def browser():
    missing = [p for p in (CHROMIUM, DRIVER) if not os.path.exists(p)]
    try:
        from selenium import webdriver  # noqa: F401
    except ImportError:
        missing.append("python3-selenium")
    if missing:
        print("FAIL  missing: %s (scripts/deps.sh web installs chromium, chromium-driver and python3-selenium)"
              % ", ".join(missing))
        sys.exit(1)
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    opts = webdriver.ChromeOptions()
    opts.binary_location = CHROMIUM
    for a in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--disable-gpu",
              "--window-size=1280,1000", "--no-first-run", "--disable-extensions"):
        opts.add_argument(a)
    return webdriver.Chrome(service=Service(DRIVER), options=opts)


def wait(what, test, seconds=20):
    deadline = time.time() + seconds
    last = None
    while time.time() < deadline:
        try:
            last = test()
            if last:
                return last
        except Exception as e:  # noqa: BLE001 - the page may be between two states
            last = e
        time.sleep(0.1)
    check(False, "waited %d s for %s (last: %r)" % (seconds, what, last))
    return None


def cell(driver, address, column):
    from selenium.webdriver.common.by import By
    return driver.find_element(By.CSS_SELECTOR, "#row-%s td.%s" % (address, column)).text


def first_number(text):
    try:
        return int(text.split()[0])
    except (ValueError, IndexError):
        return None


def chart_points(driver, address):
    return driver.execute_script(
        "const c = window.zentorChart; if (!c) return null;"
        "const d = c.data.datasets.find((s) => s.label.indexOf(arguments[0]) >= 0);"
        "return d ? d.data.filter((p) => p.y !== null).map((p) => p.y) : null;", address)


class OtherSite(threading.Thread):
    """A page of another origin that tries to write to serve, token and all."""

    def __init__(self, target, token):
        page = ("<!DOCTYPE html><html><body><p id='result'>trying</p><script>"
                "const url = '%s/api/write';"
                "const body = JSON.stringify({variable: 'D100', value: '666'});"
                "const said = [];"
                "fetch(url, {method: 'POST', headers: {'Content-Type': 'application/json', 'X-Zentor-Token': '%s'},"
                "  body}).then((r) => said.push('json: ' + r.status), (e) => said.push('json: blocked'))"
                ".then(() => fetch(url, {method: 'POST', mode: 'no-cors', headers: {'Content-Type': 'text/plain'},"
                "  body})).then((r) => said.push('plain: sent'), (e) => said.push('plain: blocked'))"
                ".then(() => { document.getElementById('result').textContent = said.join('; '); });"
                "</script></body></html>" % (target, token)).encode()

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(page)))
                self.end_headers()
                self.wfile.write(page)

            def log_message(self, *args):
                pass

        # Threads of their own: a connection the browser opens ahead and
        # never uses must not hold up the others, nor the shutdown.
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.port = self.server.server_address[1]
        super().__init__(daemon=True)

    def run(self):
        self.server.serve_forever()


def live_page(host, driver, screenshot):
    from selenium.webdriver.common.by import By
    project = os.path.join(tempfile.mkdtemp(prefix="serve-page-"), "project.txt")
    with open(project, "w") as f:
        f.write("oven_temp  D2 scale=0.1 unit=degC\n")
    s = Serve(host, ["D0", "D100", "--project", project, "--vplc-set", "D2=2125", "--vplc-animate"])
    try:
        driver.get(s.base + "/")
        wait("the page to go live", lambda: driver.find_element(By.ID, "connection").text == "live")
        a = wait("D0 in the table", lambda: first_number(cell(driver, "D0", "value")))
        time.sleep(1.5)
        b = first_number(cell(driver, "D0", "value"))
        check(a is not None and b is not None and b > a, "D0 counts in the table (%s, then %s)" % (a, b))
        check(cell(driver, "D0", "state") == "fresh", "D0 is fresh")
        points = wait("D0 in the chart", lambda: (chart_points(driver, "D0") or [None])[-1] is not None
                      and len(chart_points(driver, "D0")) >= 5 and chart_points(driver, "D0"))
        check(bool(points) and points[-1] > points[0] and points == sorted(points),
              "D0 climbs in the chart (%d points, %s .. %s)" % (len(points or []), (points or [0])[0],
                                                                 (points or [0])[-1]))
        check(not driver.find_element(By.ID, "chart-missing").is_displayed(), "the chart library loaded")

        # A scaled value with its unit: in the table, in the legend, and on
        # the axis once it is the only one shown.
        check(wait("oven_temp in the table", lambda: cell(driver, "D2", "value") == "212.5 degC"),
              "the table shows the scaled value with its unit: %r" % cell(driver, "D2", "value"))
        temp = wait("oven_temp in the chart", lambda: (chart_points(driver, "oven_temp") or [None])[-1])
        check(temp == 212.5, "the chart has the scaled value: %s" % temp)
        labels = driver.execute_script("return window.zentorChart.data.datasets.map((d) => d.label);")
        check("oven_temp (D2) [degC]" in labels, "the legend names the unit: %s" % labels)
        for address in ("D0", "D100"):
            driver.find_element(By.CSS_SELECTOR, "#row-%s td.trend input" % address).click()
        axis = wait("the axis titled", lambda: driver.execute_script(
            "const t = window.zentorChart.options.scales.y.title; return t.display && t.text;"))
        check(axis == "degC", "the axis names the unit of the one variable shown: %r" % axis)
        for address in ("D0", "D100"):
            driver.find_element(By.CSS_SELECTOR, "#row-%s td.trend input" % address).click()

        row = driver.find_element(By.ID, "row-D100")
        box = row.find_element(By.CSS_SELECTOR, "input.write")
        button = row.find_element(By.CSS_SELECTOR, "button")
        token = driver.find_element(By.ID, "token")

        # Without the token.
        token.clear()
        box.clear()
        box.send_keys("1234")
        button.click()
        said = wait("the refusal without the token",
                    lambda: [li.text for li in driver.find_elements(By.CSS_SELECTOR, "#writes li.refused")])
        check(bool(said) and "refused (401)" in said[-1] and "token is missing" in said[-1],
              "a write without the token is refused: %s" % said)

        # From another origin, token and all.
        other = OtherSite(s.base, s.token)
        other.start()
        serve_tab = driver.current_window_handle
        driver.switch_to.new_window("tab")
        driver.get("http://127.0.0.1:%d/" % other.port)
        result = wait("the other site's attempts", lambda: "plain" in driver.find_element(By.ID, "result").text
                      and driver.find_element(By.ID, "result").text)
        check(result is not None and "json: blocked" in result,
              "the browser blocks another site's JSON write (its preflight gets no leave): %s" % result)
        refusal = "refused POST /api/write (403): the request comes from another site (Origin http://127.0.0.1:%d)" \
            % other.port
        wait("serve's refusal of the other site's plain write", lambda: refusal in s.stderr(), 10)
        check(refusal in s.stderr(), "serve refuses the other site's write that did reach it (403, its Origin)")
        driver.close()
        driver.switch_to.window(serve_tab)
        other.server.shutdown()
        check(cell(driver, "D100", "value").startswith("0 "), "D100 still holds 0: %s" % cell(driver, "D100", "value"))

        # With the token.
        token.send_keys(s.token)
        box.clear()
        box.send_keys("1234")
        button.click()
        done = wait("the write confirmed and read back", lambda: [
            li.text for li in driver.find_elements(By.CSS_SELECTOR, "#writes li.confirmed")
            if "holds the value written" in li.text])
        check(bool(done) and "write D100 = 1234 (0x04D2): confirmed by the PLC" in done[0]
              and "read back D100 = 1234" in done[0], "D100 written with the token, confirmed, read back: %s" % done)
        check(wait("D100 = 1234 in the table", lambda: cell(driver, "D100", "value").startswith("1234")
                   and cell(driver, "D100", "state") == "fresh"), "the table shows D100 = 1234, fresh")
        time.sleep(3)  # a longer trend for the picture
        if screenshot:
            os.makedirs(os.path.dirname(os.path.abspath(screenshot)), exist_ok=True)
            check(driver.save_screenshot(screenshot), "screenshot saved to %s" % screenshot)
    finally:
        rc = s.stop()
    check(rc == 0, "serve ends with 0 (%d)" % rc)
    writes = s.history_writes()
    check(writes == [("1CC8", "D204")], "the PLC's memory saw the one write with the token: %s" % writes)


def stale_page(host, driver):
    from selenium.webdriver.common.by import By
    # The 150th request's answer (some 5 s in) is held for ten minutes: the PLC
    # stops answering.
    s = Serve(host, ["D0", "D100", "--vplc-animate", "--vplc-fault-at", "150:delay:600000"], allow_writes=False,
              history=False)
    try:
        driver.get(s.base + "/")
        check(wait("D0 fresh", lambda: cell(driver, "D0", "state") == "fresh"), "D0 fresh before the PLC stops")
        state = wait("D0 stale", lambda: cell(driver, "D0", "state").startswith("stale") and cell(driver, "D0", "state"),
                     40)
        check(bool(state) and "no reply" in state, "D0 goes stale with its reason: %s" % state)
        diagnosis = driver.find_element(By.ID, "diagnosis").text
        check(diagnosis != "", "the line panel says what the line did: %s" % diagnosis)
        check(int(driver.find_element(By.ID, "abandoned").text) > 0, "the line panel counts abandoned frames")
    finally:
        t0 = time.time()
        s.stop()
        print("serve stopped in %.1f s" % (time.time() - t0))


def unplug_page(host, driver):
    from selenium.webdriver.common.by import By
    # The built-in PLC pulled out 2 s in, put back 2 s later.
    s = Serve(host, ["D0", "--vplc-animate", "--vplc-unplug-at", "2:2"], allow_writes=False, history=False)
    try:
        driver.get(s.base + "/")
        check(wait("D0 fresh", lambda: cell(driver, "D0", "state") == "fresh"), "D0 fresh before the unplug")
        state = wait("D0 stale", lambda: cell(driver, "D0", "state").startswith("stale") and cell(driver, "D0", "state"))
        check(state == "stale: the line was lost", "D0 is stale because the line was lost: %r" % state)
        note = driver.find_element(By.ID, "line-note").text
        check(note.startswith("line lost: "), "the line panel says the line was lost: %s" % note)
        gap = wait("the gap closed on the line panel", lambda: [li.text for li in driver.find_elements(
            By.CSS_SELECTOR, "#gaps li") if " s): " in li.text])
        check(bool(gap) and gap[0].startswith("line lost ") and " to " in gap[0],
              "the line panel marks the gap from when to when: %s" % gap)
        check(wait("D0 fresh again", lambda: cell(driver, "D0", "state") == "fresh"), "D0 fresh after the gap")
    finally:
        s.stop()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--host", required=True)
    ap.add_argument("--screenshot")
    args = ap.parse_args()
    driver = browser()
    print("%5.1f s the browser is up" % (time.time() - T0), flush=True)
    try:
        live_page(args.host, driver, args.screenshot)
        stale_page(args.host, driver)
        unplug_page(args.host, driver)
    finally:
        driver.quit()
    print("%d passed, %d failed" % (len(checks) - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
