// The help center's content: five topics, their articles, and the settings other mail apps need.
// Texts are translation keys, translated where they are shown; the numbers and keys in braces are
// the facts of helpFacts.ts.
import { tk } from '../core/locale';
import type { SettingsTab } from '../core/routes';

export type HelpAction = { label: string; type: 'compose' } | { label: string; type: 'settings'; tab: SettingsTab };

export interface HelpArticle {
  title: string;
  body: string;
  steps: readonly string[];
  note: string;
  actions?: readonly HelpAction[];
}

export type HelpTopicKey = 'getting-started' | 'writing' | 'organizing' | 'account' | 'email-apps';

export interface HelpTopic {
  key: HelpTopicKey;
  icon: string;
  title: string;
  summary: string;
  articles: readonly HelpArticle[];
}

export const EMAIL_APPS_TOPIC: HelpTopicKey = 'email-apps';

export const helpTopics: readonly HelpTopic[] = [
  {
    key: 'getting-started',
    icon: 'inbox',
    title: tk('Getting started'),
    summary: tk('Learn your way around the mailbox and find the messages you need.'),
    articles: [
      {
        title: tk('Navigate your mailbox'),
        body: tk(
          'The sidebar on the left lists your folders and labels. The middle column shows the messages of the folder you chose, and the right side shows the message you open.',
        ),
        steps: [
          tk('Choose Inbox, Sent, Drafts or another folder in the sidebar to list its messages.'),
          tk('Use the All and Unread tabs above the list to show every message or only the unread ones.'),
          tk('Click a message to read it on the right. Press {closeKey} to close it again.'),
          tk('With several mailboxes signed in, switch between them with the account buttons on the far left.'),
        ],
        note: tk('The number beside a folder counts its unread messages. Your own folders are listed under Folders.'),
      },
      {
        title: tk('Find a message'),
        body: tk(
          'Search looks only in the folder you are in. It starts once you have typed at least {minChars} characters.',
        ),
        steps: [
          tk('Open the folder that holds the message, for example Inbox or Sent.'),
          tk('Type a word from the subject, the sender or the text into the search field above the list.'),
          tk('Type at least {minChars} characters; shorter text shows the whole folder again.'),
          tk('Clear the search field to see every message of the folder again.'),
        ],
        note: tk(
          'To search another folder, open it and search again. Starred messages from every folder are collected in Favorites.',
        ),
      },
      {
        title: tk('Read and act on a message'),
        body: tk(
          'The toolbar above an opened message holds everything you can do with it. Keyboard shortcuts do the most common steps.',
        ),
        steps: [
          tk('Press {replyKey} or choose Reply to answer the sender, or choose Reply all to answer everyone.'),
          tk('Press {forwardKey} or choose Forward to send the message on to someone else.'),
          tk('Press {readKey} to mark the selected message as read or unread.'),
          tk('Choose Move to file the message in another folder, or the star to keep it in Favorites.'),
          tk('Press {deleteKey} or choose Delete to remove the message for good once you confirm.'),
        ],
        note: tk('Keyboard shortcuts do nothing while you are typing in a field.'),
      },
    ],
  },
  {
    key: 'writing',
    icon: 'pencil-square',
    title: tk('Writing and sending'),
    summary: tk('Compose messages, add files, and reuse signatures or templates.'),
    articles: [
      {
        title: tk('Compose a message'),
        body: tk(
          'Press {composeKey} anywhere in the mailbox, or choose Compose email in the sidebar, to start a new message.',
        ),
        steps: [
          tk('Choose Compose email or press {composeKey}.'),
          tk('Enter one or more recipients in To. Add Cc or Bcc when others should get a copy.'),
          tk('Write a subject and your message. The toolbar formats text and adds lists and links.'),
          tk('Choose Attach files, or drop files onto the message, to send them along.'),
          tk('Choose Send, or press Ctrl+Enter, to send the message.'),
        ],
        note: tk('A message needs at least one recipient before it can be sent.'),
        actions: [{ label: tk('Open Compose'), type: 'compose' }],
      },
      {
        title: tk('Work with drafts'),
        body: tk('While you write, the message is saved as a draft automatically every {seconds} seconds.'),
        steps: [
          tk('Start a message as usual; it is saved as a draft every {seconds} seconds while you write.'),
          tk('Choose Save draft to save it at once, for example when you want to finish it later.'),
          tk('Open the Drafts folder and choose a draft to go on writing it.'),
          tk('Send it when it is ready; the draft then leaves the Drafts folder.'),
        ],
        note: tk('Drafts are kept in the Drafts folder of your mailbox until you send or delete them.'),
      },
      {
        title: tk('Use signatures and templates'),
        body: tk(
          'A signature adds your sign-off to new messages automatically. Templates hold texts you send often, ready to drop into a message.',
        ),
        steps: [
          tk('Open Settings and choose Signatures to write one or more signatures.'),
          tk('Pick which signature is added to mail within your domain and which to mail sent outside it.'),
          tk('Open Templates to save the texts you send often, each with a name and a subject.'),
          tk('While writing, use the signature and template buttons of the compose pane to insert one.'),
        ],
        note: tk(
          'A message to people on your own domain counts as internal; one recipient anywhere else makes it external.',
        ),
        actions: [
          { label: tk('Open Signatures'), type: 'settings', tab: 'signatures' },
          { label: tk('Open Templates'), type: 'settings', tab: 'templates' },
        ],
      },
    ],
  },
  {
    key: 'organizing',
    icon: 'tag',
    title: tk('Organizing mail'),
    summary: tk('Keep the inbox tidy with stars, labels, folders and automatic rules.'),
    articles: [
      {
        title: tk('Use stars, labels and folders'),
        body: tk(
          'Stars mark messages to come back to, labels sort messages by topic without moving them, and folders keep messages together in one place.',
        ),
        steps: [
          tk('Choose the star on a message to add it to Favorites; choose it again to remove the star.'),
          tk('Create labels, each with a name and a colour, in Settings under Labels.'),
          tk('Open a message and choose Add label to put a label on it.'),
          tk('Choose Move to file a message in a folder; select several messages in the list to move them together.'),
        ],
        note: tk('Every label appears in the sidebar and lists the messages that carry it, whatever their folder.'),
        actions: [{ label: tk('Manage Labels'), type: 'settings', tab: 'labels' }],
      },
      {
        title: tk('Create an inbox rule'),
        body: tk(
          'Rules act on new mail as it arrives: they can move it to a folder, label it, mark it read, star it, forward it or delete it.',
        ),
        steps: [
          tk('Open Settings and choose Rules.'),
          tk('Add a rule and choose what it looks at — sender, recipient, subject or text — and how it matches.'),
          tk('Choose what happens to matching mail, for example a move to a folder or a label.'),
          tk('Save the rule. You can switch a rule off and on again without deleting it.'),
        ],
        note: tk('Rules act on mail that arrives after you save them; messages you already have stay where they are.'),
        actions: [{ label: tk('Manage Rules'), type: 'settings', tab: 'rules' }],
      },
      {
        title: tk('Block unwanted senders'),
        body: tk('Mail from an address you block no longer reaches your inbox.'),
        steps: [
          tk('Open a message from the sender.'),
          tk('Choose More in the message toolbar, then Block sender.'),
          tk('To undo it, open Settings, choose Blocked senders and remove the address.'),
        ],
        note: tk('Blocking does not delete the messages you already have from that sender.'),
        actions: [{ label: tk('Review Blocked Senders'), type: 'settings', tab: 'blocked' }],
      },
    ],
  },
  {
    key: 'account',
    icon: 'cog',
    title: tk('Account and security'),
    summary: tk('Manage your profile, mailbox protection, automatic replies and storage.'),
    articles: [
      {
        title: tk('Protect your mailbox with 2FA'),
        body: tk(
          'Two-factor authentication asks for a code from an authenticator app when you sign in, so a stolen password alone cannot open your mailbox.',
        ),
        steps: [
          tk('Open Settings and choose Security.'),
          tk('Start the setup and scan the code with an authenticator app on your phone, or type in the setup key.'),
          tk('Enter the code the app shows and your mailbox password to turn it on.'),
          tk('Keep the recovery codes somewhere safe: each one signs you in once if you lose your phone.'),
        ],
        note: tk('Other email apps cannot ask for a code. Create an app password for them under Security instead.'),
        actions: [{ label: tk('Open Security Settings'), type: 'settings', tab: 'security' }],
      },
      {
        title: tk('Set an automatic reply'),
        body: tk('An automatic reply answers incoming mail while you are away, once for each sender.'),
        steps: [
          tk('Open Settings and choose Auto-reply.'),
          tk('Turn it on and write the subject and the message people should receive.'),
          tk('Choose a start and an end date, or leave both empty to answer until you turn it off.'),
          tk('Choose whether only your contacts receive it, then save.'),
        ],
        note: tk('Without an end date the automatic reply keeps answering until you turn it off.'),
        actions: [{ label: tk('Open Auto-reply Settings'), type: 'settings', tab: 'autoreply' }],
      },
      {
        title: tk('Free mailbox storage'),
        body: tk(
          'From {warnPct}% of your storage in use, a warning appears in the sidebar; from {criticalPct}% it says the storage is almost full. A full mailbox may stop receiving new mail.',
        ),
        steps: [
          tk('Choose More in the storage warning of the sidebar to open Free up space.'),
          tk('Look through the list of your largest messages, usually the ones with big attachments.'),
          tk('Select the messages you no longer need; the space they free is shown below the list.'),
          tk('Choose Delete permanently and confirm.'),
        ],
        note: tk(
          'Free up space deletes messages permanently: they do not go to Trash and cannot be restored. Settings under Advanced shows how much storage you use.',
        ),
        actions: [{ label: tk('Open Advanced Settings'), type: 'settings', tab: 'advanced' }],
      },
    ],
  },
  {
    key: 'email-apps',
    icon: 'envelope',
    title: tk('Email client setup'),
    summary: tk('Use your {brand} mailbox in Apple Dedi, Outlook, Thunderbird or another email app.'),
    articles: [],
  },
];

// The texts of the email-apps topic, which shows the mail-app settings instead of articles.
export const emailAppsGuide = {
  title: tk('Set up your mailbox in another email app'),
  text: tk(
    'Choose Add account or Other account in your email app, then enter your full email address and mailbox password. If the app asks for manual settings, use the details below.',
  ),
  important: tk('Important'),
  note: tk(
    'Turn on authentication for the outgoing SMTP server. Use the same full email address and password as IMAP.',
  ),
  steps: [
    tk('Open the account settings in Apple Dedi, Outlook, Thunderbird or your preferred email app.'),
    tk('Choose to add an email account. Select Other or Manual setup if {app} is not listed.'),
    tk('Enter your name, full email address and mailbox password, then add the IMAP and SMTP settings shown above.'),
    tk('Save the account. The app may test both servers before it finishes.'),
  ],
} as const;

// Product names: looked up like every text, but they read the same in every language, so the
// tables do not carry them.
export const EMAIL_APP_NAMES: readonly string[] = ['Apple Dedi', 'Outlook', 'Thunderbird'];

export interface ConnectionRow {
  // English label, the row's key and its translation key.
  label: string;
  value: string;
  // Values shown as they are (the host name) rather than looked up.
  literal?: boolean;
}

export interface ConnectionGroup {
  key: 'imap' | 'smtp';
  name: string;
  rows: readonly ConnectionRow[];
}

export const FULL_EMAIL_ADDRESS = tk('Full email address');
export const PASSWORD_LABEL = tk('Password');
export const USERNAME_LABEL = tk('Username');

// What another mail app needs to reach the mailbox: both servers on the one mail-app host.
export function dediAppSettings(host: string): readonly ConnectionGroup[] {
  const rows = (port: string): ConnectionRow[] => [
    { label: tk('Server'), value: host, literal: true },
    { label: tk('Encryption'), value: 'SSL' },
    { label: tk('Port'), value: port },
    { label: USERNAME_LABEL, value: FULL_EMAIL_ADDRESS },
    { label: PASSWORD_LABEL, value: tk('Your mailbox password') },
  ];
  return [
    { key: 'imap', name: tk('Incoming mail (IMAP)'), rows: rows('993') },
    { key: 'smtp', name: tk('Outgoing mail (SMTP)'), rows: rows('465') },
  ];
}
