// Signs update packages with the minisign tool. The tool is always started without a
// shell and with absolute paths, so no value from the control interface can become
// a command line or an option.

import { execFile } from 'node:child_process';
import { readFile, stat } from 'node:fs/promises';
import { join, resolve } from 'node:path';

function minisign(args) {
  return new Promise((done, fail) => {
    const child = execFile('minisign', args, { timeout: 20000 }, (error, _stdout, stderr) => {
      if (error) fail(new Error(`minisign failed: ${stderr.trim() || error.message}`));
      else done();
    });
    // A key that asks for a password must fail at once instead of waiting for one.
    child.stdin.end();
  });
}

export class PackageSigner {
  #dir;
  #cache = new Map();
  #count = 0;
  #throwawayKey = null;

  // `dir`: a private folder for signature files and the throwaway key pair.
  constructor(dir) {
    this.#dir = dir;
  }

  // The text of the .minisig file of `file` signed with the unencrypted `secretKey`, with
  // `trustedComment` (one line) covered by the signature.
  async sign(file, secretKey, trustedComment) {
    const packagePath = resolve(file);
    const keyPath = resolve(secretKey);
    const info = await stat(packagePath);
    const cacheKey = JSON.stringify([packagePath, info.size, info.mtimeMs, keyPath, trustedComment]);
    if (!this.#cache.has(cacheKey)) {
      const sigPath = join(this.#dir, `package-${++this.#count}.minisig`);
      await minisign(['-S', '-s', keyPath, '-m', packagePath, '-x', sigPath, '-t', trustedComment]);
      this.#cache.set(cacheKey, await readFile(sigPath, 'utf8'));
    }
    return this.#cache.get(cacheKey);
  }

  // A secret key that the launcher does not trust, made once per running website.
  async throwawaySecretKey() {
    if (!this.#throwawayKey) {
      const key = join(this.#dir, 'throwaway.key');
      await minisign(['-G', '-W', '-p', join(this.#dir, 'throwaway.pub'), '-s', key]);
      this.#throwawayKey = key;
    }
    return this.#throwawayKey;
  }
}
