import { beforeEach, describe, expect, it } from 'vitest';
import { loadLocaleTable } from '../core/locale';
import { describeError, translateErrorText } from './errors';

describe('error texts in English', () => {
  it.each([
    ['an empty text gives the fallback', '', 'Something went wrong'],
    ['blank text gives the fallback', '   ', 'Something went wrong'],
    ['a plain service message passes through', 'Mailbox is full', 'Mailbox is full'],
    ['a templated text keeps its values', 'Request failed (503)', 'Request failed (503)'],
    ['"API error" with a JSON error', 'API error 400: {"error":"Bad folder"}', 'Bad folder'],
    ['"API error" with a JSON message', 'API error 500: {"message":"Down"}', 'Down'],
    ['"API error" with short text', 'API error 404:   Not here ', 'Not here'],
    ['"API error" with HTML', 'API error 502: <html>gateway</html>', 'Something went wrong'],
    ['"API error" with nothing after it', 'API error 502:', 'Something went wrong'],
    ['a send failure shows its reason', 'Failed to send message: Recipient refused', 'Recipient refused'],
    ['in any letter case, with "the"', 'FAILED TO SEND THE MESSAGE: quota', 'quota'],
    ['a send failure without a reason stays whole', 'Failed to send message:', 'Failed to send message:'],
  ])('%s', (_what, text, expected) => {
    expect(translateErrorText(text)).toBe(expected);
  });

  it("uses the caller's fallback, translated unless it already is", () => {
    expect(translateErrorText(null, 'Sign-in failed')).toBe('Sign-in failed');
    expect(translateErrorText('', 'Уже переведено', { fallbackTranslated: true })).toBe('Уже переведено');
  });
});

describe('error texts in Russian', () => {
  beforeEach(async () => {
    window.__APP_CONFIG__ = { locales: 'en,ru' };
    await loadLocaleTable('ru');
    document.documentElement.lang = 'ru';
  });

  it.each([
    ['a status key, with its status', 'Sign-in failed (429)', 'Не удалось войти (429)'],
    [
      'a transport failure over several lines',
      'Cannot reach the mail server: line one\nline two',
      'Не удаётся связаться с почтовым сервером: line one\nline two',
    ],
    [
      'the permission variant before the plain one',
      'Cannot reach the mail server (permission): url not allowed',
      'Не удаётся связаться с почтовым сервером (нет разрешения): url not allowed',
    ],
    [
      'the sending rate, its limit translated too',
      'You have reached your hourly sending limit. Please wait about 12 minute(s) before sending again.',
      'Вы достигли предела: часовой лимит отправки. Подождите примерно 12 мин., прежде чем отправлять снова.',
    ],
    [
      'the recipient limit',
      'This message has 60 recipients, above the per-message limit of 50. Split it into smaller batches or contact support about bulk sending.',
      'У этого письма 60 получателей — больше лимита в 50 на одно письмо. Разделите его на несколько частей или обратитесь в поддержку по поводу массовой рассылки.',
    ],
    ['a status that is not digits is no match', 'Sign-in failed (soon)', 'Sign-in failed (soon)'],
    [
      'a known message inside "API error"',
      'API error 401: {"error":"Session expired. Please log in again."}',
      'Сеанс истёк. Войдите снова.',
    ],
    [
      'a known reason of a send failure',
      'Failed to send message: Failed to send message.',
      'Не удалось отправить письмо.',
    ],
    ['an empty text, the fallback translated', '', 'Что-то пошло не так'],
  ])('%s', (_what, text, expected) => {
    expect(translateErrorText(text)).toBe(expected);
  });
});

describe('describeError', () => {
  it.each([
    ['an Error', new Error('Request failed (500)'), 'Request failed (500)'],
    ['an Error without a message', new Error(''), 'Something went wrong'],
    ['a text', 'Mailbox is full', 'Mailbox is full'],
    ["a record's message first", { message: '', error: 'E', msg: 'M' }, 'E'],
    ["a record's msg last", { msg: ' M ' }, 'M'],
    ['a record with nothing usable', { code: 5 }, 'Something went wrong'],
    ['anything else', 42, 'Something went wrong'],
  ])('%s', (_what, error, expected) => {
    expect(describeError(error)).toBe(expected);
  });
});
