// Debian's chromium for the browser tests: found on PATH, started headless
// through playwright-core with the flags of a quiet, self-contained
// browser, with every script error and console error of its page collected.
//
// Without a chromium on PATH a browser test skips, saying why; under CI
// (the CI environment variable set) it fails instead, since
// scripts/install-deps.sh installs chromium there.
import { mkdtempSync, rmSync, accessSync, constants } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

// The chromium on PATH, or null.
export function findChromium() {
  for (const dir of (process.env.PATH ?? '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir || '.', name);
      try {
        accessSync(candidate, constants.X_OK);
        return candidate;
      } catch {
        // Not here.
      }
    }
  }
  return null;
}

export const executablePath = findChromium();
if (!executablePath && process.env.CI) {
  throw new Error('no chromium on PATH under CI: scripts/install-deps.sh installs Debian\'s chromium');
}
// The node:test `skip` option of a browser test: false, or why it skips.
export const skip = executablePath
  ? false
  : 'no chromium on PATH: scripts/install-deps.sh installs Debian\'s chromium';

// Flags for a quiet, self-contained browser: no network of its own, no
// updates, no first-run screens. Playwright adds --headless, and --no-sandbox
// (needed as root) unless asked for the sandbox.
const kChromiumFlags = [
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

// Starts chromium with a fresh profile. Resolves to { page, errors, close() }:
// `errors` collects page errors and console errors (refused loads among them) as texts.
export async function launchBrowser() {
  const userDataDir = mkdtempSync(path.join(os.tmpdir(), 'quillfin-chromium-'));
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath,
    headless: true,
    args: kChromiumFlags,
    chromiumSandbox: process.getuid?.() !== 0,
    viewport: { width: 1366, height: 900 },
  });
  const page = context.pages()[0] ?? (await context.newPage());
  const errors = [];
  page.on('pageerror', (e) => errors.push(`page error: ${e.message}`));
  page.on('console', (m) => {
    if (m.type() === 'error') errors.push(`console: ${m.text()}`);
  });
  return {
    page,
    errors,
    close: async () => {
      await context.close();
      rmSync(userDataDir, { recursive: true, force: true });
    },
  };
}
