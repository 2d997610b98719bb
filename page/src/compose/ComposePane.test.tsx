import { act, fireEvent, render, screen } from '@testing-library/react';
import { StrictMode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Signature } from '../../../types/dedi';
import type { DraftInput } from '../dedi/api';
import { ComposePane, type ComposeServices } from './ComposePane';
import { peekUnsent, resetUnsentForTests, saveUnsent } from './unsent';

// The signature cache's choice for internal and external recipients, and the signed-in mailbox.
const signatureFor = vi.hoisted(() => ({ internal: 'Ada\nInternal' as string | null, external: 'Ada\nExternal' }));
vi.mock('../dedi/cache', async (original) => ({
  ...(await original<typeof import('../dedi/cache')>()),
  activeAccountKey: () => 'acc-1',
  peekComposeSignature: ({ external }: { external: boolean }) =>
    external ? signatureFor.external : signatureFor.internal,
}));

const USER = { email: 'ada@corvane.test' };

interface Fake extends ComposeServices {
  drafts: DraftInput[];
  forms: FormData[];
  logged: string[];
}

function fakeServices(overrides: Partial<ComposeServices> = {}): Fake {
  const fake: Fake = {
    drafts: [],
    forms: [],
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
    deleteDraft: async () => null,
    sendMessage: async (form) => {
      fake.forms.push(form as FormData);
      return { text: async () => JSON.stringify({ success: true }) };
    },
    log: (text) => fake.logged.push(text),
    ...overrides,
  };
  return fake;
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

describe('automatic saving', () => {
  it('saves every 30 s; the new draft id and a changed subject start the period again, typing in the body does not', async () => {
    const services = fakeServices();
    // The service takes 10 s to answer, so the id comes well after the save started.
    services.saveDraft = (draft) => {
      services.drafts.push(draft);
      return new Promise((resolve) =>
        setTimeout(() => resolve({ success: true, id: 71, uid: 5, folder: 'Drafts' }), 10_000),
      );
    };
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
    await advance(20_000);
    typeInBody('<div>Draft text</div>');
    await advance(10_000);
    expect(services.drafts).toHaveLength(1);
    expect(services.drafts[0]).toMatchObject({ id: null, syncImap: false, body: 'Draft text' });

    // The id arrived at 40 s: the next save is at 70 s, and updates that draft.
    await advance(10_000);
    await advance(29_999);
    expect(services.drafts).toHaveLength(1);
    await advance(1);
    expect(services.drafts).toHaveLength(2);
    expect(services.drafts[1]).toMatchObject({ id: 71 });

    // A subject typed 10 s later moves the next save to 30 s after it.
    await advance(10_000);
    typeInto('Subject', 'Plans');
    await advance(29_999);
    expect(services.drafts).toHaveLength(2);
    await advance(1);
    expect(services.drafts[2]).toMatchObject({ id: 71, subject: 'Plans' });
  });

  it("saves after a development build's trial unmount and remount", async () => {
    const services = fakeServices();
    render(
      <StrictMode>
        <ComposePane
          mode="new"
          prefill={null}
          folder="INBOX"
          user={USER}
          onDone={() => {}}
          onDiscard={() => {}}
          services={services}
        />
      </StrictMode>,
    );
    typeInto('Subject', 'Still open');
    fireEvent.click(screen.getByRole('button', { name: 'Save draft' }));
    await advance(0);
    expect(services.drafts).toMatchObject([{ subject: 'Still open', syncImap: true }]);
  });

  it('a failed automatic save is silent; a failed manual one is logged', async () => {
    const services = fakeServices({
      saveDraft: async () => {
        throw new Error('offline');
      },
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
    await advance(30_000);
    expect(services.logged).toEqual([]);
    fireEvent.click(screen.getByRole('button', { name: 'Save draft' }));
    await advance(0);
    expect(services.logged).toEqual(['Save draft failed']);
    expect(screen.queryByRole('alert')).toBeNull();
  });
});

describe('sending', () => {
  it('refuses a message with only Bcc, and typing in To clears the error', async () => {
    const services = fakeServices();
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
    fireEvent.click(screen.getByRole('button', { name: 'Bcc' }));
    typeInto('Bcc', 'grace@corvane.test');
    fireEvent.click(screen.getByRole('button', { name: 'Send' }));
    await advance(0);
    expect(screen.getByRole('alert').textContent).toBe('Please specify at least one recipient.');
    expect(services.forms).toEqual([]);
    typeInto('To', 'g');
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('sends the fields in order with the reply original, then deletes the saved draft and reports it', async () => {
    const services = fakeServices();
    const deleted: number[] = [];
    services.deleteDraft = async (id) => deleted.push(id);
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
    render(
      <ComposePane
        mode="reply"
        prefill={original}
        folder="INBOX"
        user={USER}
        onDone={onDone}
        onDiscard={() => {}}
        services={services}
      />,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Save draft' }));
    await advance(0);
    const file = new File(['x'], 'a.txt', { type: 'text/plain' });
    fireEvent.change(screen.getByTestId('compose-file-input'), { target: { files: [file, file] } });

    fireEvent.click(screen.getByRole('button', { name: 'Send' }));
    // The busy state paints before the request goes.
    expect(screen.getByRole('button', { name: 'Sending…' })).toBeTruthy();
    expect(services.forms).toHaveLength(0);
    await advance(0);

    const form = services.forms[0]!;
    expect([...form.keys()]).toEqual([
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
      'attachments[]',
      'attachments[]',
    ]);
    expect(form.get('to')).toBe('grace@corvane.test');
    expect(form.get('subject')).toBe('Re: Plans');
    expect(form.get('mode')).toBe('reply');
    expect(deleted).toEqual([71]);
    expect(onDone).toHaveBeenCalledWith({ removedDraftId: 71 });
  });

  it.each([
    [
      'an answer that is not a success',
      async () => ({ text: async () => '{"success":false}' }),
      'Failed to send message.',
    ],
    [
      'a failure with a text',
      async () => {
        throw new Error('Cannot reach the mail server: connection refused');
      },
      'Cannot reach the mail server: connection refused',
    ],
  ])('%s shows its text and keeps the message', async (_what, sendMessage, shown) => {
    const services = fakeServices({ sendMessage });
    const onDone = vi.fn();
    render(
      <ComposePane
        mode="new"
        prefill={null}
        folder="INBOX"
        user={USER}
        onDone={onDone}
        onDiscard={() => {}}
        services={services}
      />,
    );
    typeInto('To', 'grace@corvane.test');
    typeInto('Subject', 'Kept');
    typeInBody('<div>Every word</div>');
    fireEvent.click(screen.getByRole('button', { name: 'Send' }));
    await advance(0);
    expect(screen.getByRole('alert').textContent).toBe(shown);
    expect(onDone).not.toHaveBeenCalled();
    expect((screen.getByLabelText('Subject') as HTMLInputElement).value).toBe('Kept');
    expect(editor().textContent).toBe('Every word');
    expect(screen.getByRole('button', { name: 'Send' })).not.toHaveProperty('disabled', true);
    await advance(2_000);
    expect(peekUnsent('acc-1')).toMatchObject({
      to: 'grace@corvane.test',
      subject: 'Kept',
      html: '<div>Every word</div>',
    });
  });

  it('a draft that cannot be deleted after the send is logged and the send still completes', async () => {
    const services = fakeServices({
      deleteDraft: async () => {
        throw new Error('gone');
      },
    });
    const onDone = vi.fn();
    const draft = { id: 9, toRecipients: 'grace@corvane.test', subject: 'Old', htmlBody: '<p>Hi</p>' };
    render(
      <ComposePane
        mode="draft"
        prefill={draft}
        folder="Drafts"
        user={USER}
        onDone={onDone}
        onDiscard={() => {}}
        services={services}
      />,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Send' }));
    await advance(0);
    expect(services.forms[0]!.get('mode')).toBe('new');
    expect(services.logged).toEqual(['Failed to delete draft after send']);
    expect(onDone).toHaveBeenCalledWith({});
  });
});

describe('attachments', () => {
  it('a file over the limit is refused with its name before anything is sent; others are listed, twice when chosen twice', () => {
    window.__APP_CONFIG__ = { maxAttachmentBytes: 10 };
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
    const small = new File(['12345'], 'notes.txt');
    const big = new File(['x'.repeat(11)], 'video.mp4');
    const input = screen.getByTestId('compose-file-input') as HTMLInputElement;
    fireEvent.change(input, { target: { files: [small, big] } });
    fireEvent.change(input, { target: { files: [small] } });
    expect(screen.getByRole('alert').textContent).toContain('video.mp4');
    expect(screen.getByRole('alert').textContent).toContain('10 B');
    const names = screen.getAllByRole('listitem').map((item) => item.textContent);
    expect(names).toEqual(['notes.txt5 B', 'notes.txt5 B']);
  });

  it('files dropped onto the pane are attached', () => {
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
    const pane = screen.getByRole('region', { name: 'New Message' });
    const file = new File(['abc'], 'photo.png');
    const dataTransfer = { types: ['Files'], files: [file], dropEffect: 'none' };
    expect(fireEvent.dragOver(pane, { dataTransfer })).toBe(false);
    expect(pane.className).toContain('is-drop-target');
    expect(fireEvent.drop(pane, { dataTransfer })).toBe(false);
    expect(pane.className).not.toContain('is-drop-target');
    expect(screen.getByText('photo.png')).toBeTruthy();
  });
});

describe('the local copy', () => {
  it('a pane that wrote nothing leaves an earlier copy alone when it is cancelled', () => {
    saveUnsent('acc-1', {
      mode: 'new',
      to: 'grace@corvane.test',
      cc: '',
      bcc: '',
      subject: 'Left',
      html: '<div>x</div>',
      attachmentNames: [],
      draftId: null,
    });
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
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(peekUnsent('acc-1')).toMatchObject({ subject: 'Left' });
  });

  it('is written on a change, cleared by a save while nothing changed, and by Cancel', async () => {
    const onDiscard = vi.fn();
    render(
      <ComposePane
        mode="new"
        prefill={null}
        folder="INBOX"
        user={USER}
        onDone={() => {}}
        onDiscard={onDiscard}
        services={fakeServices()}
      />,
    );
    expect(peekUnsent('acc-1')).toBeNull();
    typeInto('Subject', 'Plans');
    expect(peekUnsent('acc-1')).toMatchObject({ subject: 'Plans', draftId: null });
    fireEvent.click(screen.getByRole('button', { name: 'Save draft' }));
    await advance(0);
    // Saved on the service: no local copy, and the new draft id alone does not write one back.
    await advance(2_000);
    expect(peekUnsent('acc-1')).toBeNull();

    typeInto('Subject', 'Plans, again');
    await advance(2_000);
    expect(peekUnsent('acc-1')).toMatchObject({ subject: 'Plans, again', draftId: 71 });
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(onDiscard).toHaveBeenCalled();
    expect(peekUnsent('acc-1')).toBeNull();
  });
});
