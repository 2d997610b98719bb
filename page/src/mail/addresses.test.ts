// The address follows the view: a move within a place replaces it, a new place is pushed, and an
// address already shown is left alone (no duplicate history entries).
import { beforeEach, describe, expect, it } from 'vitest';
import type { MailController } from './mailController';
import { Harness, folder, startMail } from './testHarness';

let h: Harness;
let mail: MailController;

beforeEach(() => {
  h = new Harness();
});

describe('addresses', () => {
  it('a standard folder of another name is addressed by its fixed segment, any other by its name', () => {
    mail = startMail(h, { folders: [folder('INBOX', 0, 'inbox'), folder('Deleted Items', 0, 'trash')] });
    mail.selectFolder('Deleted Items');
    expect(h.path).toBe('/trash');
    mail.selectFolder('Projects');
    expect(h.path).toBe('/dedi/Projects');
    expect(h.pushes).toEqual([]);
  });

  it('a new place is pushed once; going back to the list pushes its folder again', () => {
    mail = startMail(h, null);
    mail.openSettings('security');
    mail.openSettings('security');
    mail.changeSettingsTab('profile');
    mail.openHelp();
    mail.backToMail();
    expect(h.pushes).toEqual(['/settings/security', '/help', '/inbox']);
    expect(h.path).toBe('/inbox');
  });
});
