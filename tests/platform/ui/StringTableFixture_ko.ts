<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ko">
<context>
    <name>Velkor</name>
    <message>
        <source>Confirm</source>
        <translation>확인</translation>
    </message>
    <message>
        <source>FORCE_LOGIN_POPUP_MSG</source>
        <translation>%1 (%2)에서 로그인 중입니다. 계속하시겠습니까?</translation>
    </message>
</context>
</TS>
