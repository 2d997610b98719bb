import { act, fireEvent, render, screen } from '@testing-library/react';
import { StrictMode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Draft, Signature } from '../../../types/dedi';
import type { DraftInput } from '../api/api';
import { ServiceRefusal } from '../api/request';
import type { OutgoingMessage } from '../outbox/types';
import { ComposePane, type ComposePaneProps, type ComposeServices } from './ComposePane';
import { restoredPrefill } from '../outbox/restored';
import { listUnsent, peekUnsent, resetUnsentForTests, saveUnsent } from '../outbox/unsent';

// The signature cache's choice for internal and external recipients, and the signed-in mailbox.
const signatureFor = vi.hoisted(() => ({ internal: 'Ada\nInternal' as string | null, external: 'Ada\nExternal' }));
vi.mock('../api/cache', async (original) => ({
  ...(await original<typeof import('../api/cache')>()),
  activeAccountKey: () => 'acc-1',
  peekComposeSignature: ({ external }: { external: boolean }) =>
    external ? signatureFor.external : signatureFor.internal,
}));

const USER = { email: 'ada@corvane.test' };

interface Fake extends ComposeServices {
  drafts: DraftInput[];
  queued: OutgoingMessage[];
  logged: string[];
}

function fakeServices(overrides: Partial<ComposeServices> = {}): Fake {
  const fake: Fake = {
    drafts: [],
    queued: [],
    logged: [],
    getTemplates: async () => [],
    getSignatures: async () => null,
    refreshSignatures: () => new Promise<Signature[]>(() => {}),
    peekSignatures: () => [],
    getRecipientSuggestions: async () => [],
    useTemplate: async () => null,
    saveDraft: async (draft) => {
      fake.drafts.push(draft);
      return { success: true, id: 71, uid: 5, folder: 'Drafts' };
    },
    getDraft: async () => null,
    enqueue: async (message) => {
      fake.queued.push(message);
    },
    accountId: () => 'acc-1',
    ownAddresses: () => ['ada@corvane.test'],
    log: (text) => fake.logged.push(text),
    ...overrides,
  };
  return fake;
}

function pane(props: Partial<ComposePaneProps> & { services: ComposeServices }) {
  return (
    <ComposePane
      mode="new"
      prefill={null}
      folder="INBOX"
      user={USER}
      onDone={() => {}}
      onDiscard={() => {}}
      {...props}
    />
  );
}

function field(message: OutgoingMessage, name: string): string | undefined {
  return message.fields.find(([n]) => n === name)?.[1];
}

function editor(): HTMLElement {
  return screen.getByRole('textbox', { name: 'Message' });
}

function typeInto(label: string, text: string): void {
  fireEvent.change(screen.getByLabelText(label), { target: { value: text } });
}

function typeInBody(html: string): void {
  editor().innerHTML = html;
  fireEvent.input(editor());
}

async function advance(ms: number): Promise<void> {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

beforeEach(() => {
  vi.useFakeTimers();
  signatureFor.internal = 'Ada\nInternal';
  resetUnsentForTests();
  window.localStorage.clear();
  window.__APP_CONFIG__ = {};
});

afterEach(() => {
  vi.useRealTimers();
});

describe('the signature of an untouched message follows its recipients', () => {
  it('an address at another domain swaps the internal signature for the external one until the body is edited', async () => {
    render(
      <ComposePane
        mode="new"
        prefill={null}
        folder="INBOX"
        user={USER}
        onDone={() => {}}
        onDiscard={() => {}}
        services={fakeServices()}
      />,
    );
    expect(editor().querySelector('.compose-signature')?.innerHTML).toBe('-- <br>Ada<br>Internal');

    typeInto('To', 'margaret@fernhill.test');
    expect(editor().querySelector('.compose-signature')?.innerHTML).toBe('-- <br>Ada<br>External');
    typeInto('To', 'grace@corvane.test');
    expect(editor().querySelector('.compose-signature')?.innerHTML).toBe('-- <br>Ada<br>Internal');

    typeInBody(`<div>Hello</div>${editor().innerHTML}`);
    typeInto('To', 'margaret@fernhill.test');
    expect(editor().textContent).toContain('Hello');
    expect(editor().querySelector('.compose-signature')?.innerHTML).toBe('-- <br>Ada<br>Internal');
  });

  it('after an edit, "No signature" removes the block and a chosen signature is added back at the end', async () => {
    const services = fakeServices({
      getSignatures: async () => [
        { id: 1, name: 'Work', body: 'Ada\nWork', isDefault: true },
        { id: 2, name: 'Short', body: 'A.', isDefault: false },
      ],
    });
    render(
      <ComposePane
        mode="new"
        prefill={null}
        folder="INBOX"
        user={USER}
        onDone={() => {}}
        onDiscard={() => {}}
        services={services}
      />,
    );
    await advance(0);
    typeInBody(`<div>Hello</div>${editor().innerHTML}`);
    fireEvent.click(screen.getByRole('button', { name: 'Signature' }));
    expect(screen.getByText('Internal recipients')).toBeTruthy();
    fireEvent.click(screen.getByRole('menuitem', { name: 'No signature' }));
    expect(editor().innerHTML).toBe('<div>Hello</div><br><br>');
    fireEvent.click(screen.getByRole('button', { name: 'Signature' }));
    fireEvent.click(screen.getByRole('menuitem', { name: /Short/ }));
    expect(editor().querySelector('.compose-signature')?.innerHTML).toBe('-- <br>A.');
    expect(editor().textContent).toContain('Hello');
  });

  it('a new message without a signature starts empty with the placeholder', () => {
    signatureFor.internal = null;
    render(
      <ComposePane
        mode="new"
        prefill={null}
        folder="INBOX"
        user={USER}
        onDone={() => {}}
        onDiscard={() => {}}
        services={fakeServices()}
      />,
    );
    expect(editor().innerHTML).toBe('');
    expect(editor().className).toContain('is-empty');
    expect(editor().getAttribute('data-placeholder')).toBe('Write your message…');
  });
});

describe('saving drafts', () => {
  it('saves every 30 s after a change, only when the content differs from the saved copy; a changed subject starts the period again', async () => {
    const services = fakeServices();
    // The service takes 10 s to answer, so the id comes well after the save started.
    services.saveDraft = (draft) => {
      services.drafts.push(draft);
      return new Promise((resolve) =>
        setTimeout(() => resolve({ success: true, id: 71, uid: 5, folder: 'Drafts' }), 10_000),
      );
    };
    render(pane({ services }));
    await advance(20_000);
    typeInBody('<div>Draft text</div>');
    await advance(10_000);
    expect(services.drafts).toHaveLength(1);
    expect(services.drafts[0]).toMatchObject({ id: null, syncImap: false, body: 'Draft text' });

    // The id arrived at 40 s; at 70 s nothing has changed since, so nothing is saved.
    await advance(40_000);
    expect(services.drafts).toHaveLength(1);
    typeInBody('<div>Draft text, longer</div>');
    await advance(30_000);
    expect(services.drafts).toHaveLength(2);
    expect(services.drafts[1]).toMatchObject({ id: 71, body: 'Draft text, longer' });

    // A subject typed 10 s later moves the next save to 30 s after it.
    await advance(10_000);
    typeInto('Subject', 'Plans');
    await advance(29_999);
    expect(services.drafts).toHaveLength(2);
    await advance(1);
    expect(services.drafts[2]).toMatchObject({ id: 71, subject: 'Plans' });
  });

  it.each([
    ['a new message', { mode: 'new', prefill: null }],
    ['a reply', { mode: 'reply', prefill: { from: { address: 'grace@corvane.test' }, subject: 'Hi', plainBody: 'x' } }],
    ['a draft as the service keeps it', { mode: 'draft', prefill: { id: 9, subject: 'Kept', htmlBody: '<p>x</p>' } }],
  ])('no empty or unchanged draft: %s left alone is never saved', async (_what, props) => {
    const services = fakeServices({
      getDraft: async () => ({ id: 9, subject: 'Kept', htmlBody: '<p>x</p>' }) as unknown as Draft,
    });
    render(pane({ services, ...props }));
    await advance(95_000);
    expect(services.drafts).toEqual([]);
  });

  it("saves after a development build's trial unmount and remount", async () => {
    const services = fakeServices();
    render(<StrictMode>{pane({ services })}</StrictMode>);
    typeInto('Subject', 'Still open');
    fireEvent.click(screen.getByRole('button', { name: 'Save draft' }));
    await advance(0);
    expect(services.drafts).toMatchObject([{ subject: 'Still open', syncImap: true }]);
  });

  it('a failed save is shown once on the pane until a save succeeds; each streak is one log line', async () => {
    let failing = true;
    const services = fakeServices();
    services.saveDraft = async (draft) => {
      services.drafts.push(draft);
      if (failing) throw new Error('Cannot reach the mail server: offline');
      return { success: true, id: 71, uid: 5, folder: 'Drafts' };
    };
    render(pane({ services }));
    typeInBody('<div>Words</div>');
    await advance(30_000);
    const note = () => screen.queryByText(/^The draft could not be saved:/);
    expect(note()?.textContent).toBe('The draft could not be saved: Cannot reach the mail server: offline');
    typeInBody('<div>More words</div>');
    await advance(30_000);
    expect(services.drafts).toHaveLength(2);
    expect(screen.getAllByText(/^The draft could not be saved:/)).toHaveLength(1);
    expect(services.logged).toEqual(['Automatic draft save failed']);
    fireEvent.click(screen.getByRole('button', { name: 'Save draft' }));
    await advance(0);
    expect(services.logged).toEqual(['Automatic draft save failed', 'Save draft failed']);
    failing = false;
    fireEvent.click(screen.getByRole('button', { name: 'Save draft' }));
    await advance(0);
    expect(note()).toBeNull();
  });

  it('a save against a draft the service no longer has starts a new draft', async () => {
    const services = fakeServices();
    services.saveDraft = async (draft) => {
      services.drafts.push(draft);
      if (draft.id === 9) throw new ServiceRefusal('Request failed: Draft not found', 404);
      return { success: true, id: 72, uid: 6, folder: 'Drafts' };
    };
    render(
      pane({
        services: {
          ...services,
          getDraft: async () => ({ id: 9, subject: 'Gone', htmlBody: '<p>x</p>' }) as unknown as Draft,
        },
        mode: 'draft',
        prefill: { id: 9 },
      }),
    );
    await advance(0);
    typeInto('Subject', 'Gone, but kept');
    fireEvent.click(screen.getByRole('button', { name: 'Save draft' }));
    await advance(0);
    typeInto('Subject', 'Gone, but kept twice');
    fireEvent.click(screen.getByRole('button', { name: 'Save draft' }));
    await advance(0);
    expect(services.drafts.map((d) => d.id)).toEqual([9, null, 72]);
    expect(screen.queryByText(/^The draft could not be saved:/)).toBeNull();
  });
});

describe('a draft', () => {
  it("opens from the service's copy, not the list row", async () => {
    const asked: number[] = [];
    const services = fakeServices({
      getDraft: async (id) => {
        asked.push(id);
        return {
          id,
          toRecipients: 'grace@corvane.test',
          subject: 'Newer',
          htmlBody: '<p>Saved later</p>',
        } as unknown as Draft;
      },
    });
    render(pane({ services, mode: 'draft', prefill: { id: 9, subject: 'Stale', htmlBody: '<p>Old row</p>' } }));
    expect(screen.getByRole('region', { name: 'Edit Draft' }).getAttribute('aria-busy')).toBe('true');
    await advance(0);
    expect(asked).toEqual([9]);
    expect((screen.getByLabelText('Subject') as HTMLInputElement).value).toBe('Newer');
    expect(editor().innerHTML).toBe('<p>Saved later</p>');
  });

  it.each([
    ['a draft', { mode: 'draft', prefill: { id: 9 } }],
    [
      'a restored message',
      {
        mode: 'new',
        prefill: restoredPrefill({
          id: 'kept',
          mode: 'new',
          to: 'grace@corvane.test',
          cc: '',
          bcc: '',
          subject: 'Back',
          html: '<div>Kept words</div>',
          attachmentNames: [],
          draftId: null,
          savedAt: 1,
        }),
      },
    ],
  ])('the signature list works on %s that was not edited', async (_what, props) => {
    const services = fakeServices({
      getDraft: async () => ({ id: 9, subject: 'D', htmlBody: '<div>Kept words</div>' }) as unknown as Draft,
      getSignatures: async () => [{ id: 2, name: 'Short', body: 'A.', isDefault: false }],
    });
    render(pane({ services, ...props }));
    await advance(0);
    fireEvent.click(screen.getByRole('button', { name: 'Signature' }));
    fireEvent.click(screen.getByRole('menuitem', { name: /Short/ }));
    expect(editor().querySelector('.compose-signature')?.innerHTML).toBe('-- <br>A.');
    expect(editor().textContent).toContain('Kept words');
  });
});

describe('the Cc and Bcc buttons', () => {
  it.each([['Cc'], ['Bcc']])('%s opens its field and hands it the focus as the button goes', async (name) => {
    render(pane({ services: fakeServices() }));
    const button = screen.getByRole('button', { name });
    button.focus();
    fireEvent.click(button);
    expect(screen.queryByRole('button', { name })).toBeNull();
    expect(document.activeElement).toBe(screen.getByLabelText(name));
  });
});

describe('sending', () => {
  it('refuses a message with only Bcc, and typing in To clears the error', async () => {
    const services = fakeServices();
    render(pane({ services }));
    fireEvent.click(screen.getByRole('button', { name: 'Bcc' }));
    typeInto('Bcc', 'grace@corvane.test');
    fireEvent.click(screen.getByRole('button', { name: 'Send' }));
    await advance(0);
    expect(screen.getByRole('alert').textContent).toBe('Please specify at least one recipient.');
    expect(services.queued).toEqual([]);
    typeInto('To', 'g');
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('waits for a save on its way, then hands the outbox the fields in order with the draft to delete', async () => {
    const services = fakeServices();
    services.saveDraft = (draft) => {
      services.drafts.push(draft);
      return new Promise((resolve) =>
        setTimeout(() => resolve({ success: true, id: 71, uid: 5, folder: 'Drafts' }), 5_000),
      );
    };
    const onDone = vi.fn();
    const original = {
      uid: 42,
      folder: 'INBOX',
      messageId: '<m42@corvane.test>',
      subject: 'Plans',
      from: { name: 'Grace', address: 'grace@corvane.test', display: 'Grace <grace@corvane.test>' },
      to: [],
      cc: [],
      date: '2026-03-04T10:05:00Z',
      htmlBody: '',
      plainBody: 'See you.',
    };
    render(pane({ services, mode: 'reply', prefill: original, onDone }));
    fireEvent.click(screen.getByRole('button', { name: 'Save draft' }));
    await advance(0);
    const file = new File(['x'], 'a.txt', { type: 'text/plain' });
    fireEvent.change(screen.getByTestId('compose-file-input'), { target: { files: [file, file] } });

    fireEvent.click(screen.getByRole('button', { name: 'Send' }));
    expect(screen.getByRole('button', { name: 'Sending…' })).toBeTruthy();
    await advance(0);
    // The save has not answered yet: nothing is handed over, and no other save may start.
    expect(services.queued).toEqual([]);
    expect(screen.getByRole('button', { name: 'Saving…' })).toHaveProperty('disabled', true);
    await advance(5_000);
    expect(screen.getByRole('button', { name: 'Save draft' })).toHaveProperty('disabled', true);

    const message = services.queued[0]!;
    expect(message.fields.map(([name]) => name)).toEqual([
      'to',
      'cc',
      'bcc',
      'subject',
      'body',
      'quoted_html',
      'html_body',
      'mode',
      'folder',
      'original_uid',
      'original_folder',
      'in_reply_to',
    ]);
    expect(field(message, 'to')).toBe('grace@corvane.test');
    expect(field(message, 'subject')).toBe('Re: Plans');
    expect(message).toMatchObject({ accountId: 'acc-1', draftId: 71, files: [file, file] });
    expect(message.restore.unsent).toMatchObject({ to: 'grace@corvane.test', subject: 'Re: Plans', draftId: 71 });
    expect(onDone).toHaveBeenCalledWith({});
    expect(services.drafts).toHaveLength(1);
  });

  it('a message that cannot be kept for sending shows why and stays as it was', async () => {
    const services = fakeServices({
      enqueue: async () => {
        throw new Error('The message could not be kept for sending: disk full');
      },
    });
    const onDone = vi.fn();
    render(pane({ services, onDone }));
    typeInto('To', 'grace@corvane.test');
    typeInto('Subject', 'Kept');
    typeInBody('<div>Every word</div>');
    fireEvent.click(screen.getByRole('button', { name: 'Send' }));
    await advance(0);
    expect(screen.getByRole('alert').textContent).toBe('The message could not be kept for sending: disk full');
    expect(onDone).not.toHaveBeenCalled();
    expect((screen.getByLabelText('Subject') as HTMLInputElement).value).toBe('Kept');
    expect(editor().textContent).toBe('Every word');
    expect(screen.getByRole('button', { name: 'Send' })).not.toHaveProperty('disabled', true);
    await advance(2_000);
    expect(listUnsent('acc-1')).toMatchObject([
      { to: 'grace@corvane.test', subject: 'Kept', html: '<div>Every word</div>' },
    ]);
  });

  it('a message taken back by Undo comes back as it was: fields, rows, files, draft and signature choice', async () => {
    const services = fakeServices();
    const file = new File(['abc'], 'notes.txt');
    const restored = restoredPrefill(
      {
        id: 'pane-7',
        mode: 'reply',
        to: 'grace@corvane.test',
        cc: '',
        bcc: 'boss@corvane.test',
        subject: 'Re: Plans',
        html: '<div>Typed</div>',
        attachmentNames: ['notes.txt'],
        draftId: 71,
        original: { uid: 42, folder: 'INBOX', messageId: '<m42@x>', subject: 'Plans' },
        savedAt: 1,
      },
      { files: [file], signatureChoice: '', showCc: true, showBcc: true },
    );
    render(pane({ services, mode: 'reply', prefill: restored }));
    expect((screen.getByLabelText('To') as HTMLInputElement).value).toBe('grace@corvane.test');
    expect(screen.getByLabelText('Cc')).toBeTruthy();
    expect((screen.getByLabelText('Bcc') as HTMLInputElement).value).toBe('boss@corvane.test');
    expect(editor().innerHTML).toBe('<div>Typed</div>');
    expect(screen.getByText('notes.txt')).toBeTruthy();
    expect(screen.queryByText(/attach them again/)).toBeNull();
    // Out of the outbox, it is in the journal again at once.
    expect(listUnsent('acc-1')).toMatchObject([{ id: 'pane-7', subject: 'Re: Plans', html: '<div>Typed</div>' }]);
    fireEvent.click(screen.getByRole('button', { name: 'Send' }));
    await advance(0);
    expect(services.queued[0]).toMatchObject({ draftId: 71, files: [file] });
    expect(field(services.queued[0]!, 'in_reply_to')).toBe('<m42@x>');
    expect(services.queued[0]!.restore).toMatchObject({ signatureChoice: '', unsent: { id: 'pane-7' } });
  });
});

describe('attachments', () => {
  it('a file over the per-file limit or over the room left is refused with its name; the room left is shown', () => {
    window.__APP_CONFIG__ = { maxAttachmentBytes: 10, maxTotalAttachmentBytes: 12 };
    render(pane({ services: fakeServices() }));
    const small = new File(['12345'], 'notes.txt');
    const big = new File(['x'.repeat(11)], 'video.mp4');
    const input = screen.getByTestId('compose-file-input') as HTMLInputElement;
    fireEvent.change(input, { target: { files: [small, big] } });
    expect(screen.getByRole('alert').textContent).toContain('"video.mp4" is larger than 10 B');
    fireEvent.change(input, { target: { files: [small, small] } });
    expect(screen.getByRole('alert').textContent).toBe(
      '"notes.txt" (5 B) was not attached: attachments may hold 12 B in all, and 2 B is left.',
    );
    const names = screen.getAllByRole('listitem').map((item) => item.textContent);
    expect(names).toEqual(['notes.txt5 B', 'notes.txt5 B']);
    expect(screen.getByTestId('compose-room').textContent).toBe('2 B of 12 B left for attachments');
  });

  it('files dropped onto the pane are attached; files the shell left out of the drop are refused by name', () => {
    window.__APP_CONFIG__ = { maxAttachmentBytes: 10, maxTotalAttachmentBytes: 16 };
    render(pane({ services: fakeServices() }));
    const region = screen.getByRole('region', { name: 'New Message' });
    const file = new File(['abc'], 'photo.png');
    const dataTransfer = { types: ['Files'], files: [file], dropEffect: 'none' };
    expect(fireEvent.dragOver(region, { dataTransfer })).toBe(false);
    expect(region.className).toContain('is-drop-target');
    expect(fireEvent.drop(region, { dataTransfer })).toBe(false);
    expect(region.className).not.toContain('is-drop-target');
    expect(screen.getByText('photo.png')).toBeTruthy();
    act(() => {
      editor().dispatchEvent(
        new CustomEvent('velmora:drop-refused', {
          bubbles: true,
          detail: { files: [{ name: 'film.mkv', size: 70_000_000 }] },
        }),
      );
    });
    expect(screen.getByRole('alert').textContent).toContain('"film.mkv" is larger than 10 B');
  });
});

describe('the unsent journal', () => {
  it("a pane never touches another message's entry, also when it is cancelled", () => {
    saveUnsent('acc-1', 'earlier', {
      mode: 'new',
      to: 'grace@corvane.test',
      cc: '',
      bcc: '',
      subject: 'Left',
      html: '<div>x</div>',
      attachmentNames: [],
      draftId: null,
    });
    render(pane({ services: fakeServices() }));
    typeInto('Subject', 'Mine');
    expect(
      listUnsent('acc-1')
        .map((m) => m.subject)
        .sort(),
    ).toEqual(['Left', 'Mine']);
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(listUnsent('acc-1').map((m) => m.subject)).toEqual(['Left']);
    expect(peekUnsent('acc-1', 'earlier')).toMatchObject({ subject: 'Left' });
  });

  it('is written on a change, cleared by a save while nothing changed, and by Cancel', async () => {
    const onDiscard = vi.fn();
    render(pane({ services: fakeServices(), onDiscard }));
    expect(listUnsent('acc-1')).toEqual([]);
    typeInto('Subject', 'Plans');
    expect(listUnsent('acc-1')).toMatchObject([{ subject: 'Plans', draftId: null }]);
    fireEvent.click(screen.getByRole('button', { name: 'Save draft' }));
    await advance(0);
    // Saved on the service: no local copy, and the new draft id alone does not write one back.
    await advance(2_000);
    expect(listUnsent('acc-1')).toEqual([]);

    typeInto('Subject', 'Plans, again');
    await advance(2_000);
    expect(listUnsent('acc-1')).toMatchObject([{ subject: 'Plans, again', draftId: 71 }]);
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(onDiscard).toHaveBeenCalled();
    expect(listUnsent('acc-1')).toEqual([]);
  });

  it('a copy that could not be kept is told on the pane, once', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    render(pane({ services: fakeServices() }));
    typeInto('Subject', 'Plans');
    await advance(2_000);
    typeInto('Subject', 'Plans, more');
    await advance(2_000);
    expect(
      screen.getAllByText(
        'This message could not be kept on this computer while you write. Save it as a draft to keep it safe.',
      ),
    ).toHaveLength(1);
    vi.restoreAllMocks();
  });
});
